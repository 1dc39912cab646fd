#pragma once

#include <memory>
#include <string>

// What the load needs of the operating system, in one unit per platform (PromptPosix.cpp,
// PromptWindows.cpp).

// Asks at the terminal for a secret without showing it, a wait that another thread can end at
// once. The terminal is put back as it was however the asking ends.
class TPasswordPrompt {
public:
    // Raises when there is no terminal to ask at.
    TPasswordPrompt();
    ~TPasswordPrompt();
    TPasswordPrompt(const TPasswordPrompt&) = delete;
    TPasswordPrompt& operator=(const TPasswordPrompt&) = delete;

    // Shows prompt and reads a line into secret (not returned: a moved string leaves its bytes
    // behind); false when Wake() ended the wait.
    bool Ask(const char* prompt, std::string& secret);
    // From any thread: ends the wait in Ask(), or the next one.
    void Wake() noexcept;

private:
    struct TState;
    std::unique_ptr<TState> F;
};

// While it lives, the heap blocks freed are overwritten, where the C library allows it: the
// client library copies the password (and reads an option file that holds one) into blocks it
// frees while connecting.
class TScrubFreedHeap {
public:
    TScrubFreedHeap();
    ~TScrubFreedHeap();
    TScrubFreedHeap(const TScrubFreedHeap&) = delete;
    TScrubFreedHeap& operator=(const TScrubFreedHeap&) = delete;
};
