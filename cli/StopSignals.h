#pragma once

#include <atomic>
#include <functional>
#include <thread>

// Takes the requests to stop for as long as it lives and calls OnStop for the first one, which
// Caught() then tells by its signal number; a second one cannot cut the clean-up short, so no
// temporary file is left behind. Must be made before any other thread starts.
// On POSIX (StopSignals.cpp) SIGINT, SIGTERM, SIGHUP and SIGQUIT are blocked in every thread and
// taken by a thread of its own, so no signal handler runs inside the conversion; the threads
// started later inherit the blocking. A signal ignored when the program started (nohup, a
// shell's "trap '' INT") stays ignored. On Windows (StopSignalsWindows.cpp) Ctrl-C and Ctrl-Break
// count as SIGINT and closing the console, logging off or shutting down as SIGHUP, taken by the
// console's control handler.
class TStopSignals {
public:
    explicit TStopSignals(std::function<void()> onStop);
    ~TStopSignals();
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;

    // The first signal taken, or 0.
    int Caught() const { return FCaught.load(); }
    // Takes a request to stop, from the thread or handler that receives it.
    void Take(int signal) {
        int none = 0;
        if (FCaught.compare_exchange_strong(none, signal) && FOnStop) {
            FOnStop();
        }
    }

private:
    void Wait();

    std::function<void()> FOnStop;
    std::atomic<int> FCaught{0};
    std::atomic<bool> FClosing{false};
    int FWakeSignal = 0; // one of the signals taken, which wakes the thread at the end
    std::thread FThread;
};
