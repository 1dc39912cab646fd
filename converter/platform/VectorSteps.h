#pragma once

namespace quenlo {

// Which steps the byte loops on the per-line path take: 32 bytes (AVX2) where the processor has
// it, 16 (SSE2) on every other x86-64 processor, plain steps elsewhere (single bytes, or eight in
// a 64-bit word for the kernels of VectorKernels.inc). QUENLO_NO_AVX2 in the environment keeps to
// SSE2 and QUENLO_NO_SIMD to plain steps, so that the tests run every form.
enum class TVectorSteps { Plain, SSE2, AVX2 };

extern const TVectorSteps kVectorSteps;

} // namespace quenlo
