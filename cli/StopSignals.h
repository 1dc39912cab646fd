#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <thread>

// Takes SIGINT, SIGTERM, SIGHUP and SIGQUIT for as long as it lives. They are blocked in every
// thread and taken by a thread of its own, which calls OnStop for the first one: no signal
// handler runs inside the conversion, and a second signal cannot cut the clean-up short, so no
// temporary file is left behind. Must be made before any other thread starts, for the threads
// started after it inherit the blocking.
class TStopSignals {
public:
    explicit TStopSignals(std::function<void()> onStop);
    ~TStopSignals();
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;

    // The first signal taken, or 0.
    int Caught() const { return FCaught.load(); }

private:
    void Wait();

    std::function<void()> FOnStop;
    sigset_t FSignals{};
    std::atomic<int> FCaught{0};
    std::atomic<bool> FClosing{false};
    std::thread FThread;
};
