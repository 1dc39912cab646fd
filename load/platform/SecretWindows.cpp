/*
 * Zeroes a buffer with SecureZeroMemory, which the optimizer must leave in.
 */
#include <windows.h>

#include "quenlo/load/Secret.h"

void ForgetBytes(char* bytes, std::size_t size) noexcept {
    if (bytes != nullptr && size > 0) {
        SecureZeroMemory(bytes, size);
    }
}
