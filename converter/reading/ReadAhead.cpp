#include "reading/ReadAhead.h"

#include <cerrno>

namespace quenlo {

void TReadAhead::Start(int descriptor, std::size_t offset, std::size_t blockSize,
                       std::size_t after) {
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
    TFileStamp stamp;
    const bool regular = StampOf(descriptor, stamp) && stamp.Regular;
    {
        std::lock_guard lock(FMutex);
        FWake = regular ? nullptr : std::make_unique<TReadWaker>(descriptor);
    }
    FThread = std::jthread([this](const std::stop_token& stop) { Loop(stop); });
}

void TReadAhead::Stop() noexcept {
    if (FThread.joinable()) {
        FThread.request_stop();
        if (FWake) {
            FWake->Wake();
        }
        FThread.join();
    }
    std::lock_guard lock(FMutex);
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

std::size_t TReadAhead::Take(std::vector<char>& buffer, int& error,
                             const std::function<void()>& waiting) {
    std::unique_lock lock(FMutex);
    while (!FChanged.wait_for(lock, kWaitTick, [this] { return FFull || FCancelled; })) {
        if (waiting) {
            lock.unlock();
            waiting();
            lock.lock();
        }
    }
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
        // A regular file's reads never wait long.
        const std::int64_t got =
            FWake ? FWake->Read(to, FBlockSize) : ReadSome(FDescriptor, to, FBlockSize);
        if (got < 0 && errno == ECANCELED) {
            return;
        }
        const int error = got < 0 ? errno : 0;
        lock.lock();
        FGot = got < 0 ? 0 : static_cast<std::size_t>(got);
        FError = error;
        FFull = true;
        FChanged.notify_all();
        if (got <= 0) {
            return;
        }
    }
}

} // namespace quenlo
