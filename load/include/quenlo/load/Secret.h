#pragma once

#include <cstddef>
#include <string>

// Keeps this process's memory out of core files and from other users' debuggers, where the
// system allows it: it holds a password from here on.
void KeepMemoryPrivate() noexcept;

// Overwrites bytes that held a secret, in a way the compiler keeps although they are not read
// again.
void ForgetBytes(char* bytes, std::size_t size) noexcept;

// Overwrites a secret once it is no longer needed, the room it held kept.
inline void Forget(std::string& secret) noexcept {
    ForgetBytes(secret.data(), secret.size());
    secret.clear();
}

// Appends c to a secret without leaving a copy behind where the string grows.
inline void AppendSecret(std::string& secret, char c) {
    if (secret.size() == secret.capacity()) {
        std::string larger;
        larger.reserve(secret.capacity() * 2 + 1);
        larger.assign(secret);
        Forget(secret);
        secret.swap(larger);
    }
    secret += c;
}

// Overwrites the stack below the caller's frame, where the functions it called before left their
// locals: copies of a secret among them.
void ForgetStack() noexcept;

// Overwrites the vector registers, which copying and comparing the secret passed it through: a
// thread started later inherits them, and a lazy symbol binding, a signal or a context switch
// saves them into memory. Only those the caller saves are overwritten (on Windows, not xmm6 to
// xmm15), so no value of the caller's is lost.
void ForgetRegisters() noexcept;
