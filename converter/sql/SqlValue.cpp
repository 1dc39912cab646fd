/*
 * Puts backslashes into text so that it can stand between apostrophes in a script. CopyEscaped
 * writes into the caller's buffer through an AVX2, SSE2 or byte-by-byte loop, which give the same
 * bytes up to the returned end. The vector loops share EscapeStep, which moves both pointers on.
 * EscapedText builds a string instead and escapes four more bytes.
 */
#include "sql/SqlValue.h"

#include "platform/VectorSteps.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QUENLO_X86_SIMD 1
#endif

namespace quenlo {

namespace {

char* CopyEscapedPlain(char* out, const char* from, const char* end) {
    for (; from < end; ++from) {
        if (*from == '\'' || *from == '\\') {
            *out++ = '\\';
        }
        *out++ = *from;
    }
    return out;
}

#if defined(QUENLO_X86_SIMD)
// Each step of the escaping copy stores a whole vector of Width bytes; mask marks its apostrophes
// and backslashes. Without one before end, the step moves on by the vector (or to end). Otherwise
// it writes the first one again after its backslash, and the next step starts right behind it.
template <int Width>
[[gnu::always_inline]] inline void EscapeStep(unsigned mask, char*& out, const char*& from,
                                              const char* end) {
    const std::ptrdiff_t left = end - from;
    // Near the end the vector also holds bytes past it, and an apostrophe among those must not
    // count: with 3 bytes left, only bits 0 to 2 stay. A full vector skips the shift, since
    // shifting 32 bits by 32 is undefined.
    const unsigned hits = left < Width ? mask & ((1U << left) - 1) : mask;
    if (hits == 0) {
        const std::ptrdiff_t step = left < Width ? left : Width;
        from += step;
        out += step;
        return;
    }
    const auto at = static_cast<std::ptrdiff_t>(__builtin_ctz(hits));
    out[at] = '\\';
    // Read from the source, as the copy in out was just overwritten. For a'b, at is 1: out gets
    // a\' and moves by 3, from moves by 2, and the next step stores b again.
    out[at + 1] = from[at];
    out += at + 2;
    from += at + 1;
}

char* CopyEscapedSSE2(char* out, const char* from, const char* end) {
    const __m128i quote = _mm_set1_epi8('\'');
    const __m128i backslash = _mm_set1_epi8('\\');
    // Even the last byte is loaded and stored as a whole vector, so both buffers need their spare
    // bytes.
    while (from < end) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
        EscapeStep<16>(static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
                           _mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)))),
                       out, from, end);
    }
    return out;
}

__attribute__((target("avx2"))) char* CopyEscapedAVX2(char* out, const char* from,
                                                      const char* end) {
    const __m256i quote = _mm256_set1_epi8('\'');
    const __m256i backslash = _mm256_set1_epi8('\\');
    while (from < end) {
        __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
        EscapeStep<32>(static_cast<unsigned>(_mm256_movemask_epi8(_mm256_or_si256(
                           _mm256_cmpeq_epi8(bytes, quote), _mm256_cmpeq_epi8(bytes, backslash)))),
                       out, from, end);
    }
    return out;
}
#endif

} // namespace

char* CopyEscaped(char* out, const char* from, const char* end) {
#if defined(QUENLO_X86_SIMD)
    if (kVectorSteps == TVectorSteps::AVX2) {
        return CopyEscapedAVX2(out, from, end);
    }
    if (kVectorSteps == TVectorSteps::SSE2) {
        return CopyEscapedSSE2(out, from, end);
    }
#endif
    return CopyEscapedPlain(out, from, end);
}

// Grows its own string byte by byte, so text needs no spare bytes behind it.
std::string EscapedText(std::string_view text) {
    std::string escaped;
    for (char c : text) {
        const char* escape = c == '\0'     ? "\\0"
                             : c == '\n'   ? "\\n"
                             : c == '\r'   ? "\\r"
                             : c == '\x1A' ? "\\Z"
                             : c == '\''   ? "\\'"
                             : c == '\\'   ? "\\\\"
                                           : nullptr;
        if (escape != nullptr) {
            escaped += escape;
        } else {
            escaped += c;
        }
    }
    return escaped;
}

} // namespace quenlo
