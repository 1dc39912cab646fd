#pragma once

// The vector types a kernel is written over, one per instruction set, and how a kernel is built
// for each (VectorKernels.inc). Only the units that build kernels include this.

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QUENLO_X86_SIMD 1
#endif
