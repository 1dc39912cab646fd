#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace quenlo {

// A thread that works for its owner through state both share under Mutex, each side telling the
// other of a change through Changed: the read-ahead fills one block while its owner works on
// the one before, the writer writes one batch of bytes while its owner makes the next.
//
// A stop is a flag under Mutex, not a std::stop_token: removing a std::stop_callback while a stop
// runs it waits on a semaphore whose wake-up the MinGW build's standard library can lose, which
// held a run for ever on Windows.
class TWorkerThread {
public:
    // How often a waiting owner gets the chance to answer a stop, or to give up the waiting.
    static constexpr std::chrono::milliseconds kWaitTick{100};

    TWorkerThread() = default;
    TWorkerThread(const TWorkerThread&) = delete;
    TWorkerThread& operator=(const TWorkerThread&) = delete;
    ~TWorkerThread() { Stop(); }

    // Runs loop() on a thread of its own; one that is running is stopped first.
    template <class TLoop> void Start(TLoop loop) {
        Stop();
        {
            const std::lock_guard lock(Mutex);
            FStopping = false;
        }
        FThread = std::thread(std::move(loop));
    }
    // Asks the thread to stop and waits until it has. Its waits in WaitOrStop() end at once;
    // anything else that may keep it waiting, its owner ends before calling this.
    void Stop() noexcept {
        if (!FThread.joinable()) {
            return;
        }
        {
            const std::lock_guard lock(Mutex);
            FStopping = true;
        }
        Changed.notify_all();
        FThread.join();
    }

    // On the thread: waits until ready() holds, true, or a stop is asked, false unless ready()
    // holds all the same.
    template <class TReady> bool WaitOrStop(std::unique_lock<std::mutex>& lock, TReady ready) {
        Changed.wait(lock, [this, &ready] { return FStopping || ready(); });
        return ready();
    }

    // On the owner's side: waits until ready() holds, calling waiting every kWaitTick meanwhile
    // with the lock released. waiting may raise to give up the waiting.
    template <class TReady>
    void WaitCalling(std::unique_lock<std::mutex>& lock, TReady ready,
                     const std::function<void()>& waiting) {
        while (!Changed.wait_for(lock, kWaitTick, ready)) {
            if (waiting) {
                lock.unlock();
                waiting();
                lock.lock();
            }
        }
    }

    std::mutex Mutex;
    std::condition_variable Changed;

private:
    bool FStopping = false; // under Mutex
    std::thread FThread;
};

} // namespace quenlo
