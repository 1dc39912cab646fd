/*
 * Chooses the byte loops' step width once, during static initialisation, from the environment and
 * the processor.
 */
#include "platform/VectorSteps.h"

#include <cstdlib>

namespace quenlo {

namespace {

TVectorSteps Chosen() {
    if (std::getenv("QUENLO_NO_SIMD") != nullptr) {
        return TVectorSteps::Plain;
    }
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    return __builtin_cpu_supports("avx2") && std::getenv("QUENLO_NO_AVX2") == nullptr
               ? TVectorSteps::AVX2
               : TVectorSteps::SSE2;
#else
    return TVectorSteps::Plain;
#endif
}

} // namespace

// Until this runs, other units' initialisers read zero, which is Plain.
const TVectorSteps kVectorSteps = Chosen();

} // namespace quenlo
