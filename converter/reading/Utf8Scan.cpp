#include "reading/Utf8Scan.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/Utf8.h"
#include "platform/VectorSteps.h"
#include "platform/Vectors.h"

namespace quenlo {

namespace {

using TByte = unsigned char;

} // namespace

} // namespace quenlo

#define QUENLO_KERNEL "reading/Utf8ScanKernel.inc"
#include "platform/VectorKernels.inc"
#undef QUENLO_KERNEL

namespace quenlo {

namespace {

const TByte* SkipAsciiAndPairs(const TByte* p, const TByte* end, TUtf8Seen& seen) {
#if defined(QUENLO_X86_SIMD)
    if (kVectorSteps == TVectorSteps::AVX2) {
        return avx2::SkipAsciiAndPairs(p, end, seen);
    }
    if (kVectorSteps == TVectorSteps::SSE2) {
        return sse2::SkipAsciiAndPairs(p, end, seen);
    }
#endif
    return plain::SkipAsciiAndPairs(p, end, seen);
}

} // namespace

std::size_t TUtf8Scan::Add(std::string_view bytes, bool last) {
    const auto* begin = reinterpret_cast<const TByte*>(bytes.data());
    const auto* end = begin + bytes.size();
    const auto* p = begin;
    while (FValid) {
        p = SkipAsciiAndPairs(p, end, FSeen);
        if (p == end) {
            break;
        }
        const TUtf8Sequence sequence = ReadUtf8(p, end);
        if (sequence.Read == TUtf8Sequence::TRead::Cut && !last) {
            break; // the sequence goes on in the next block
        }
        if (sequence.Read != TUtf8Sequence::TRead::Whole) {
            FValid = false;
            FFirstError = FOffset + static_cast<std::uint64_t>(p - begin);
            p = end;
            break;
        }
        p += sequence.Size;
    }
    const auto taken = static_cast<std::size_t>(p - begin);
    FOffset += taken;
    return taken;
}

namespace {

// The counts of TByteCounts over a short piece, in bytes, so that the compiler can work on
// sixteen positions at once.
struct TPieceCounts {
    std::uint8_t High = 0, Sequences = 0, SequenceBytes = 0, Utf8Words = 0;
};
// Small enough that no count of a piece passes 255: a position adds at most 4.
constexpr std::size_t kPiece = 48;

inline void CountAt(TPieceCounts& n, std::uint8_t a, std::uint8_t b1, std::uint8_t b2,
                    std::uint8_t b3) {
    const std::uint8_t c1 = (b1 & 0xC0) == 0x80;
    const std::uint8_t c2 = (b2 & 0xC0) == 0x80;
    const std::uint8_t c3 = (b3 & 0xC0) == 0x80;
    const std::uint8_t two = static_cast<std::uint8_t>(a - 0xC2) < 0x1E;
    const std::uint8_t three = static_cast<std::uint8_t>(a - 0xE0) < 0x10;
    const std::uint8_t four = static_cast<std::uint8_t>(a - 0xF0) < 0x05;
    const auto s2 = static_cast<std::uint8_t>(two & c1);
    const auto s3 = static_cast<std::uint8_t>(three & c1 & c2);
    const auto s4 = static_cast<std::uint8_t>(four & c1 & c2 & c3);
    n.Sequences = static_cast<std::uint8_t>(n.Sequences + s2 + s3 + s4);
    n.SequenceBytes = static_cast<std::uint8_t>(n.SequenceBytes + 2 * s2 + 3 * s3 + 4 * s4);
    n.High = static_cast<std::uint8_t>(n.High + (a >> 7));
    // Cyrillic letters in UTF-8 are D0 or D1 and a continuation byte; two in a row hardly ever
    // happen by chance in a single-byte text.
    const std::uint8_t cyrillic = static_cast<std::uint8_t>(a - 0xD0) < 2;
    const std::uint8_t nextCyrillic = static_cast<std::uint8_t>(b2 - 0xD0) < 2;
    n.Utf8Words = static_cast<std::uint8_t>(n.Utf8Words + (cyrillic & c1 & nextCyrillic & c3));
}

} // namespace

std::size_t TByteCounts::Add(std::string_view bytes, bool last) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t size = bytes.size();
    // A position is counted with the three bytes after it; the last three wait for the next
    // block unless this is the last one.
    const std::size_t taken = last ? size : size - std::min<std::size_t>(size, 3);
    const std::size_t whole = std::min(taken, size - std::min<std::size_t>(size, 3));
    auto add = [this](const TPieceCounts& n) {
        High += n.High;
        Sequences += n.Sequences;
        SequenceBytes += n.SequenceBytes;
        Utf8Words += n.Utf8Words;
    };
    std::size_t i = 0;
    for (; i + kPiece <= whole; i += kPiece) {
        TPieceCounts n;
        for (std::size_t j = i; j < i + kPiece; ++j) {
            CountAt(n, b[j], b[j + 1], b[j + 2], b[j + 3]);
        }
        add(n);
    }
    TPieceCounts n;
    for (; i < taken; ++i) {
        CountAt(n, b[i], i + 1 < size ? b[i + 1] : 0, i + 2 < size ? b[i + 2] : 0,
                i + 3 < size ? b[i + 3] : 0);
    }
    add(n);
    return taken;
}

} // namespace quenlo
