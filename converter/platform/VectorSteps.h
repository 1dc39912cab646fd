#pragma once

namespace quenlo {

// Which steps the byte loops on the per-line path take: 32 bytes (AVX2) where the processor has
// it, 16 (SSE2) on every other x86-64 processor, one byte elsewhere. QUENLO_NO_AVX2 in the
// environment keeps to SSE2 and QUENLO_NO_SIMD to single bytes, so that the tests run every form.
enum class TVectorSteps { Plain, SSE2, AVX2 };

extern const TVectorSteps kVectorSteps;

} // namespace quenlo
