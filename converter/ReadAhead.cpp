#include "ReadAhead.h"

#include <unistd.h>

#include <cerrno>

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
    FThread = std::jthread([this](const std::stop_token& stop) { Loop(stop); });
}

void TReadAhead::Stop() noexcept {
    if (FThread.joinable()) {
        FThread.request_stop();
        FThread.join();
    }
}

std::size_t TReadAhead::Take(std::vector<char>& buffer, int& error) {
    std::unique_lock lock(FMutex);
    FChanged.wait(lock, [this] { return FFull; });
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
        if (got <= 0) {
            return;
        }
    }
}
