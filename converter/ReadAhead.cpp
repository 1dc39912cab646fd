/*
 * Reads a descriptor block by block on a thread of its own, one block ahead of the consumer.
 * Loop() fills FBuffer and sets FFull; Take() swaps the full buffer out, and Give() swaps an empty
 * one in and sets FHasRoom, which lets the next read begin. FMutex guards these flags, but the
 * read itself runs without it, since the buffer belongs to the thread between the two flags.
 * Give() must therefore follow a Take().
 */
#include "ReadAhead.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

TWakePipe::TWakePipe() {
    if (pipe2(FEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::system_error(errno, std::generic_category(), "Cannot make a pipe");
    }
}

TWakePipe::~TWakePipe() {
    close(FEnds[0]);
    close(FEnds[1]);
}

void TWakePipe::Wake() noexcept {
    const char byte = 1;
    // A full pipe is awake already.
    [[maybe_unused]] ssize_t written = write(FEnds[1], &byte, 1);
}

void TReadAhead::Start(int descriptor, std::size_t offset, std::size_t blockSize,
                       std::size_t after) {
    // The old thread must be gone first: the fields below are set without the lock.
    Stop();
    FDescriptor = descriptor;
    FOffset = offset;
    FBlockSize = blockSize;
    FBufferSize = offset + blockSize + after;
    FBuffer.resize(FBufferSize);
    FGot = 0;
    FError = 0;
    FFull = false;
    FHasRoom = true;
    FCancelled = false;
    struct stat status {};
    const bool regular = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    {
        // Cancel() looks at FWake under this lock, so it is replaced under it too.
        std::lock_guard lock(FMutex);
        FWake = regular ? nullptr : std::make_unique<TWakePipe>();
    }
    FThread = std::jthread([this](const std::stop_token& stop) { Loop(stop); });
}

void TReadAhead::Stop() noexcept {
    if (FThread.joinable()) {
        FThread.request_stop();
        // A stop request wakes the wait on FChanged but not a poll(); the pipe does that.
        if (FWake) {
            FWake->Wake();
        }
        FThread.join();
    }
    std::lock_guard lock(FMutex);
    // Freed only after the join, because the thread polls this pipe.
    FWake.reset();
}

void TReadAhead::Cancel() noexcept {
    {
        std::lock_guard lock(FMutex);
        FCancelled = true;
        if (FWake) {
            FWake->Wake();
        }
    }
    FChanged.notify_all();
}

bool TReadAhead::WaitForBytes() {
    if (!FWake) {
        return true; // a regular file's reads never wait long
    }
    pollfd waits[2] = {{FDescriptor, POLLIN, 0}, {FWake->ReadEnd(), POLLIN, 0}};
    for (;;) {
        if (poll(waits, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return true; // the read() tells what went wrong
        }
        // A wake-up wins over bytes that have come in at the same time.
        return waits[1].revents == 0;
    }
}

std::size_t TReadAhead::Take(std::vector<char>& buffer, int& error,
                             const std::function<void()>& waiting) {
    std::unique_lock lock(FMutex);
    // Every kWaitTick without a block, waiting() is called with the lock released, so the thread
    // can still deliver and the callback may call Cancel().
    while (!FChanged.wait_for(lock, kWaitTick, [this] { return FFull || FCancelled; })) {
        if (waiting) {
            lock.unlock();
            waiting();
            lock.lock();
        }
    }
    // Cancelling wins even over a block that is ready.
    if (FCancelled) {
        error = ECANCELED;
        return 0;
    }
    FFull = false;
    buffer.swap(FBuffer);
    error = FError;
    return FGot;
}

void TReadAhead::Give(std::vector<char>& buffer) {
    {
        std::lock_guard lock(FMutex);
        buffer.swap(FBuffer);
        // The buffer swapped in may be new or too small for offset, block and the room after it.
        if (FBuffer.size() < FBufferSize) {
            FBuffer.resize(FBufferSize);
        }
        FHasRoom = true;
    }
    FChanged.notify_all();
}

void TReadAhead::Loop(const std::stop_token& stop) {
    std::unique_lock lock(FMutex);
    for (;;) {
        if (!FChanged.wait(lock, stop, [this] { return FHasRoom; })) {
            return;
        }
        FHasRoom = false;
        char* to = FBuffer.data() + FOffset;
        lock.unlock();
        if (!WaitForBytes()) {
            return;
        }
        ssize_t got = 0;
        do {
            got = read(FDescriptor, to, FBlockSize);
        } while (got < 0 && errno == EINTR);
        const int error = got < 0 ? errno : 0;
        lock.lock();
        FGot = got < 0 ? 0 : static_cast<std::size_t>(got);
        FError = error;
        FFull = true;
        FChanged.notify_all();
        // End of file or an error ends the thread once it has been delivered. A further Take()
        // would find no block and wait until cancelled.
        if (got <= 0) {
            return;
        }
    }
}
