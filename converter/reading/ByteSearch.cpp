/*
 * Sends each line-break scan to the avx2, sse2 or plain form of one kernel source, as kVectorSteps
 * says.
 */
#include "reading/ByteSearch.h"

#include "platform/VectorSteps.h"
#include "platform/Vectors.h"

namespace quenlo {

namespace {

// The last bytes, fewer than a vector's, one at a time.
std::int64_t CountLineBreaksByByte(const char* from, const char* end) {
    std::int64_t breaks = 0;
    for (; from < end; ++from) {
        // A CR counts only when a byte other than LF follows it before end, so CR LF counts once,
        // at its LF, and "a\rb\r" gives 1, its last CR left open.
        if (*from == '\n' || (*from == '\r' && from + 1 < end && from[1] != '\n')) {
            ++breaks;
        }
    }
    return breaks;
}

} // namespace

} // namespace quenlo

#define QUENLO_KERNEL "reading/ByteSearchKernel.inc"
#include "platform/VectorKernels.inc"
#undef QUENLO_KERNEL

namespace quenlo {

std::int64_t CountLineBreaks(const char* from, const char* end) {
#if defined(QUENLO_X86_SIMD)
    if (kVectorSteps == TVectorSteps::AVX2) {
        return avx2::CountLineBreaks(from, end);
    }
    if (kVectorSteps == TVectorSteps::SSE2) {
        return sse2::CountLineBreaks(from, end);
    }
#endif
    return plain::CountLineBreaks(from, end);
}

// Each form must write the same bits for the same input, so that results don't depend on the
// processor.
void MarkLineBreaks(const char* from, std::size_t words, std::uint64_t* bits) {
#if defined(QUENLO_X86_SIMD)
    if (kVectorSteps == TVectorSteps::AVX2) {
        avx2::MarkLineBreaks(from, words, bits);
        return;
    }
    if (kVectorSteps == TVectorSteps::SSE2) {
        sse2::MarkLineBreaks(from, words, bits);
        return;
    }
#endif
    plain::MarkLineBreaks(from, words, bits);
}

} // namespace quenlo
