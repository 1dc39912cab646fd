#include "StopSignals.h"

#include <pthread.h>
#include <signal.h>

namespace {

sigset_t StopSet() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        sigaddset(&signals, signal);
    }
    return signals;
}

} // namespace

TStopSignals::TStopSignals(std::function<void()> onStop) : FOnStop(std::move(onStop)) {
    const sigset_t signals = StopSet();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    FThread = std::thread(&TStopSignals::Wait, this);
}

TStopSignals::~TStopSignals() {
    FClosing = true;
    // The waiting thread takes this one itself; the signals stay blocked in the others, and one
    // that comes now finds the run over.
    pthread_kill(FThread.native_handle(), SIGTERM);
    FThread.join();
}

void TStopSignals::Wait() {
    const sigset_t signals = StopSet();
    for (;;) {
        int signal = 0;
        if (sigwait(&signals, &signal) != 0 || FClosing) {
            return;
        }
        Take(signal);
    }
}
