#pragma once

#include <cstddef>
#include <cstdint>

namespace quenlo {

// Byte scans on the converter's per-line path. On x86-64 they look at 16 bytes a step (SSE2), or
// 32 where the processor has AVX2; elsewhere 8 in a 64-bit word, with the same results.

// Line breaks in [from, end), which holds no NUL: CR LF, a lone CR and a lone LF count one each.
// A CR as the very last byte is not counted: whether it pairs with an LF is for the next block
// to say.
std::int64_t CountLineBreaks(const char* from, const char* end);

// Counts the line breaks of a text read block after block: a CR that ends one block is counted
// once the next shows whether an LF follows it.
class TLineBreakCount {
public:
    // The next block, [from, end), not empty.
    void Add(const char* from, const char* end) {
        if (FPendingCR && *from != '\n') {
            ++FBreaks;
        }
        FBreaks += CountLineBreaks(from, end);
        FPendingCR = end[-1] == '\r';
    }
    // The line breaks of the text so far, should it end here.
    std::int64_t Breaks() const { return FBreaks + (FPendingCR ? 1 : 0); }

private:
    std::int64_t FBreaks = 0;
    bool FPendingCR = false;
};

// The scans below may read up to kScanPadding bytes past the end they are given: the buffers they
// run on keep that many readable bytes after their contents. Vector steps then need no byte loop
// for the last few bytes, which matters on lines of some tens of bytes.
constexpr std::size_t kScanPadding = 64;

// Sets bit i of bits[i / 64] when from[i] is a CR or an LF, and clears it otherwise, for i below
// 64 * words. Looking up the next break in these bits is cheaper than a scan for every line.
void MarkLineBreaks(const char* from, std::size_t words, std::uint64_t* bits);

} // namespace quenlo
