/*
 * Zeroes a buffer with explicit_bzero, which the compiler may not drop.
 */
#include <string.h>

#include "quenlo/load/Secret.h"

void ForgetBytes(char* bytes, std::size_t size) noexcept {
    if (bytes != nullptr && size > 0) {
        explicit_bzero(bytes, size);
    }
}
