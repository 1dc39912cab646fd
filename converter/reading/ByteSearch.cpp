#include "reading/ByteSearch.h"

#include "platform/VectorSteps.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QUENLO_X86_SIMD 1
#endif

namespace quenlo {

namespace {

void MarkLineBreaksPlain(const char* from, std::size_t words, std::uint64_t* bits) {
    for (std::size_t w = 0; w < words; ++w, from += 64) {
        std::uint64_t word = 0;
        for (unsigned i = 0; i < 64; ++i) {
            word |= static_cast<std::uint64_t>(from[i] == '\r' || from[i] == '\n') << i;
        }
        bits[w] = word;
    }
}

std::int64_t CountLineBreaksPlain(const char* from, const char* end) {
    std::int64_t breaks = 0;
    for (; from < end; ++from) {
        if (*from == '\n' || (*from == '\r' && from + 1 < end && from[1] != '\n')) {
            ++breaks;
        }
    }
    return breaks;
}

#if defined(QUENLO_X86_SIMD)
// SSE2 is part of every x86-64 processor; AVX2 is used where the processor has it.

void MarkLineBreaksSSE2(const char* from, std::size_t words, std::uint64_t* bits) {
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    auto breaks = [&cr, &lf](const char* at) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        return static_cast<std::uint64_t>(static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)))));
    };
    for (std::size_t w = 0; w < words; ++w, from += 64) {
        bits[w] = breaks(from) | breaks(from + 16) << 16 | breaks(from + 32) << 32 |
                  breaks(from + 48) << 48;
    }
}

__attribute__((target("avx2"))) void MarkLineBreaksAVX2(const char* from, std::size_t words,
                                                        std::uint64_t* bits) {
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i lf = _mm256_set1_epi8('\n');
    auto breaks = [&cr, &lf ](const char* at) __attribute__((target("avx2"))) {
        __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        return static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(
            _mm256_or_si256(_mm256_cmpeq_epi8(bytes, cr), _mm256_cmpeq_epi8(bytes, lf)))));
    };
    for (std::size_t w = 0; w < words; ++w, from += 64) {
        bits[w] = breaks(from) | breaks(from + 32) << 32;
    }
}

// A byte ends a line when it is an LF, or a CR not followed by an LF. The byte counters are
// summed before they can overflow (255 steps).
__attribute__((target("avx2"))) std::int64_t CountLineBreaksAVX2(const char* from,
                                                                 const char* end) {
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i lf = _mm256_set1_epi8('\n');
    std::int64_t breaks = 0;
    while (end - from > 32) {
        __m256i counts = _mm256_setzero_si256();
        for (int step = 0; step < 255 && end - from > 32; ++step, from += 32) {
            __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
            __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 1));
            __m256i loneCR =
                _mm256_andnot_si256(_mm256_cmpeq_epi8(next, lf), _mm256_cmpeq_epi8(bytes, cr));
            __m256i ends = _mm256_or_si256(_mm256_cmpeq_epi8(bytes, lf), loneCR);
            counts = _mm256_sub_epi8(counts, ends);
        }
        __m256i sums = _mm256_sad_epu8(counts, _mm256_setzero_si256());
        breaks += _mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1) +
                  _mm256_extract_epi64(sums, 2) + _mm256_extract_epi64(sums, 3);
    }
    return breaks + CountLineBreaksPlain(from, end);
}

std::int64_t CountLineBreaksSSE2(const char* from, const char* end) {
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    std::int64_t breaks = 0;
    while (end - from > 16) {
        __m128i counts = _mm_setzero_si128();
        for (int step = 0; step < 255 && end - from > 16; ++step, from += 16) {
            __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
            __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 1));
            __m128i loneCR = _mm_andnot_si128(_mm_cmpeq_epi8(next, lf), _mm_cmpeq_epi8(bytes, cr));
            counts = _mm_sub_epi8(counts, _mm_or_si128(_mm_cmpeq_epi8(bytes, lf), loneCR));
        }
        __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        breaks += _mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums));
    }
    return breaks + CountLineBreaksPlain(from, end);
}

#endif

} // namespace

std::int64_t CountLineBreaks(const char* from, const char* end) {
#if defined(QUENLO_X86_SIMD)
    if (kVectorSteps == TVectorSteps::AVX2) {
        return CountLineBreaksAVX2(from, end);
    }
    if (kVectorSteps == TVectorSteps::SSE2) {
        return CountLineBreaksSSE2(from, end);
    }
#endif
    return CountLineBreaksPlain(from, end);
}

void MarkLineBreaks(const char* from, std::size_t words, std::uint64_t* bits) {
#if defined(QUENLO_X86_SIMD)
    if (kVectorSteps == TVectorSteps::AVX2) {
        MarkLineBreaksAVX2(from, words, bits);
        return;
    }
    if (kVectorSteps == TVectorSteps::SSE2) {
        MarkLineBreaksSSE2(from, words, bits);
        return;
    }
#endif
    MarkLineBreaksPlain(from, words, bits);
}

} // namespace quenlo
