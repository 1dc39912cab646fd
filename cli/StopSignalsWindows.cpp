#include "StopSignals.h"

#include <windows.h>

#include <mutex>

namespace {

constexpr int kInterrupt = 2; // SIGINT
constexpr int kHangUp = 1;    // SIGHUP

// The handler outlives the run: a request that comes after it finds the run over and is ignored,
// as the blocked signals are on POSIX.
std::mutex Lock;
TStopSignals* Current = nullptr;

BOOL WINAPI Handle(DWORD event) {
    const bool closing = event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT;
    {
        std::lock_guard lock(Lock);
        if (Current == nullptr) {
            return TRUE;
        }
        Current->Take(closing ? kHangUp : kInterrupt);
    }
    if (closing) {
        // Windows ends the process once the handler returns: waiting lets the run clean up and
        // end it first (within the few seconds Windows grants).
        Sleep(INFINITE);
    }
    return TRUE;
}

} // namespace

TStopSignals::TStopSignals(std::function<void()> onStop) : FOnStop(std::move(onStop)) {
    std::lock_guard lock(Lock);
    Current = this;
    SetConsoleCtrlHandler(Handle, TRUE);
}

TStopSignals::~TStopSignals() {
    std::lock_guard lock(Lock);
    Current = nullptr;
}

void TStopSignals::Wait() {}
