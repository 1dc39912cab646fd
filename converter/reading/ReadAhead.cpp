#include "reading/ReadAhead.h"

#include <cerrno>

namespace quenlo {

void TReadAhead::Start(int descriptor, std::size_t offset, std::size_t blockSize, std::size_t after,
                       bool sum) {
    Stop();
    TFileStamp stamp;
    const bool regular = StampOf(descriptor, stamp) && stamp.Regular;
    {
        // Cancel() may come from another thread at any time, also now.
        std::lock_guard lock(FWorker.Mutex);
        FSumming = sum;
        FSum = {};
        FBlockSum = FTaken = {};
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
        FWake = regular ? nullptr : std::make_unique<TReadWaker>(descriptor);
    }
    FWorker.Start([this] { Loop(); });
}

void TReadAhead::Stop() noexcept {
    // A read from a pipe or terminal may wait for ever for its writer: the waker ends it.
    {
        std::lock_guard lock(FWorker.Mutex);
        if (FWake) {
            FWake->Wake();
        }
    }
    FWorker.Stop();
    std::lock_guard lock(FWorker.Mutex);
    FWake.reset();
}

void TReadAhead::Cancel() noexcept {
    {
        std::lock_guard lock(FWorker.Mutex);
        FCancelled = true;
        if (FWake) {
            FWake->Wake();
        }
    }
    FWorker.Changed.notify_all();
}

std::size_t TReadAhead::Take(std::vector<char>& buffer, int& error,
                             const std::function<void()>& waiting) {
    std::unique_lock lock(FWorker.Mutex);
    FWorker.WaitCalling(
        lock, [this] { return FFull || FCancelled; }, waiting);
    if (FCancelled) {
        error = ECANCELED;
        return 0;
    }
    FFull = false;
    buffer.swap(FBuffer);
    FTaken = FBlockSum;
    error = FError;
    return FGot;
}

void TReadAhead::Give(std::vector<char>& buffer) {
    {
        std::lock_guard lock(FWorker.Mutex);
        buffer.swap(FBuffer);
        if (FBuffer.size() < FBufferSize) {
            FBuffer.resize(FBufferSize);
        }
        FHasRoom = true;
    }
    FWorker.Changed.notify_all();
}

// FWake stays as it is while the thread runs.
void TReadAhead::Loop() {
    std::unique_lock lock(FWorker.Mutex);
    for (;;) {
        if (!FWorker.WaitOrStop(lock, [this] { return FHasRoom; })) {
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
        // Here, where the block waits for its reader anyway, the checksum costs the run nothing.
        if (FSumming && got > 0) {
            FSum.Add(to, static_cast<std::size_t>(got));
        }
        lock.lock();
        if (FSumming) {
            FBlockSum = {FSum.Bytes(), FSum.Digest()};
        }
        FGot = got < 0 ? 0 : static_cast<std::size_t>(got);
        FError = error;
        FFull = true;
        FWorker.Changed.notify_all();
        if (got <= 0) {
            return;
        }
    }
}

} // namespace quenlo
