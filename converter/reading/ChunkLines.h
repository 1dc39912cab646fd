#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "reading/ByteSearch.h"

namespace quenlo {

// The lines of a piece of an export held whole in memory, handed out as TLineReader hands out
// those of a file: a line ends at CR LF, a lone CR or a lone LF. The piece starts at a line's start
// and ends after a line break, or where the text ends; its bytes are kScanPadding readable bytes
// longer, so that lines may be scanned with the padded scans of ByteSearch.h.
class TChunkLines {
public:
    void Reset(const char* data, std::size_t size) {
        FData = data;
        FSize = size;
        FPos = FLineStart = FMark = 0;
        FWords = (size + 63) / 64;
        if (FBreaks.size() < FWords + 1) {
            FBreaks.resize(FWords + 1);
        }
        if (FWords > 0) {
            MarkLineBreaks(data, FWords, FBreaks.data());
        }
    }

    bool Next(std::string_view& line) {
        const std::size_t lineEnd = NextBreak();
        if (lineEnd == FSize) {
            if (FPos == FSize) {
                return false;
            }
            line = std::string_view(FData + FPos, FSize - FPos);
            FLineStart = FPos;
            FPos = FSize;
            return true;
        }
        line = std::string_view(FData + FPos, lineEnd - FPos);
        FLineStart = FPos;
        FPos =
            lineEnd + 1 +
            (FData[lineEnd] == '\r' && lineEnd + 1 < FSize && FData[lineEnd + 1] == '\n' ? 1 : 0);
        return true;
    }

    // As TLineReader's: the bytes from the mark up to the last line read, its break included;
    // with excludeLast, up to the start of that line.
    void Mark() { FMark = FPos; }
    std::string_view Marked(bool excludeLast) const {
        const std::size_t end = excludeLast ? FLineStart : FPos;
        return {FData + FMark, end - FMark};
    }

    // The bytes of the lines handed out so far, their breaks included.
    std::size_t Offset() const { return FPos; }

private:
    // The first line break from FPos on, or FSize. The bits past FSize may be set by the padding.
    std::size_t NextBreak() const {
        std::size_t word = FPos / 64;
        if (word >= FWords) {
            return FSize;
        }
        std::uint64_t bits = FBreaks[word] & (~std::uint64_t{0} << (FPos % 64));
        while (bits == 0) {
            if (++word >= FWords) {
                return FSize;
            }
            bits = FBreaks[word];
        }
        return std::min(word * 64 + static_cast<std::size_t>(std::countr_zero(bits)), FSize);
    }

    const char* FData = nullptr;
    std::size_t FSize = 0;
    std::size_t FPos = 0;
    std::size_t FLineStart = 0;
    std::size_t FMark = 0;
    std::size_t FWords = 0;
    std::vector<std::uint64_t> FBreaks; // bit i: FData[i] is a CR or an LF
};

} // namespace quenlo
