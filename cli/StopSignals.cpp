#include "StopSignals.h"

#include <pthread.h>

TStopSignals::TStopSignals(std::function<void()> onStop) : FOnStop(std::move(onStop)) {
    sigemptyset(&FSignals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        sigaddset(&FSignals, signal);
    }
    pthread_sigmask(SIG_BLOCK, &FSignals, nullptr);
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
    for (;;) {
        int signal = 0;
        if (sigwait(&FSignals, &signal) != 0 || FClosing) {
            return;
        }
        int none = 0;
        if (FCaught.compare_exchange_strong(none, signal) && FOnStop) {
            FOnStop();
        }
    }
}
