#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quenlo {

// How the bytes of an export are scanned for UTF-8, to tell its character set (DetectCharset).

// Both scans take a text block by block. Add returns how many bytes it took: all of them,
// except when the block ends inside a possible UTF-8 sequence and more follows; those bytes go
// again in front of the next block.

// Where the non-ASCII bytes of a text fall: enough to tell a text that is mostly UTF-8, or holds
// UTF-8 words, from the rest. Whether it is valid UTF-8 is TUtf8Scan's to tell.
struct TByteCounts {
    std::uint64_t High = 0;          // bytes 0x80-0xFF
    std::uint64_t Sequences = 0;     // lead bytes followed by the continuation bytes UTF-8 wants
    std::uint64_t SequenceBytes = 0; // the bytes of those sequences
    std::uint64_t Utf8Words = 0;     // two Cyrillic UTF-8 letters in a row (D0/D1 sequences)

    std::size_t Add(std::string_view bytes, bool last);
};

// What TUtf8Scan saw of a text, as far as it is valid.
struct TUtf8Seen {
    bool NonAscii = false;
    bool CyrillicWord = false; // two Cyrillic UTF-8 letters in a row
};

// Tells whether a text is valid UTF-8 and finds its first byte that cannot be read so.
class TUtf8Scan {
public:
    std::size_t Add(std::string_view bytes, bool last);

    bool Valid() const { return FValid; }
    std::uint64_t FirstError() const { return FFirstError; }
    const TUtf8Seen& Seen() const { return FSeen; }

private:
    std::uint64_t FOffset = 0;
    std::uint64_t FFirstError = 0;
    bool FValid = true;
    TUtf8Seen FSeen;
};

} // namespace quenlo
