#pragma once

#include <cstddef>
#include <string>

#ifndef _WIN32
#include <string.h>
#endif

// Overwrites bytes that held a secret, in a way the compiler keeps although they are not read
// again.
inline void ForgetBytes(char* bytes, std::size_t size) noexcept {
    if (bytes == nullptr || size == 0) {
        return;
    }
#ifdef _WIN32
    for (volatile char* byte = bytes; size > 0; --size) {
        *byte++ = 0;
    }
#else
    explicit_bzero(bytes, size);
#endif
}

// Overwrites a secret once it is no longer needed, the room it held kept.
inline void Forget(std::string& secret) noexcept {
    ForgetBytes(secret.data(), secret.size());
    secret.clear();
}

// Overwrites the stack below the caller's frame, where the functions it called before left their
// locals: copies of a secret among them.
[[gnu::noinline]] inline void ForgetStack() noexcept {
    char area[64 * 1024];
    ForgetBytes(area, sizeof area);
}
