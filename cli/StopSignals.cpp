#include "StopSignals.h"

#include <pthread.h>
#include <signal.h>

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The stop signals the program was not told to ignore: nohup, or a shell's "trap '' INT", sets
// them ignored, and a blocked signal would reach sigwait() all the same.
sigset_t StopSet() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : kStopSignals) {
        struct sigaction action {};
        if (sigaction(signal, nullptr, &action) == 0 && action.sa_handler != SIG_IGN) {
            sigaddset(&signals, signal);
        }
    }
    return signals;
}

} // namespace

TStopSignals::TStopSignals(std::function<void()> onStop) : FOnStop(std::move(onStop)) {
    const sigset_t signals = StopSet();
    for (int signal : kStopSignals) {
        if (sigismember(&signals, signal) == 1) {
            FWakeSignal = signal;
        }
    }
    if (FWakeSignal == 0) {
        return; // every one is ignored: there is nothing to take
    }
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    FThread = std::thread(&TStopSignals::Wait, this);
}

TStopSignals::~TStopSignals() {
    if (!FThread.joinable()) {
        return;
    }
    FClosing = true;
    // The waiting thread takes this one itself; the signals stay blocked in the others, and one
    // that comes now finds the run over.
    pthread_kill(FThread.native_handle(), FWakeSignal);
    FThread.join();
}

void TStopSignals::Wait() {
    const sigset_t signals =
        StopSet(); // what the constructor blocked: dispositions stay as they were
    for (;;) {
        int signal = 0;
        if (sigwait(&signals, &signal) != 0 || FClosing) {
            return;
        }
        Take(signal);
    }
}
