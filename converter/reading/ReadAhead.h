#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "platform/Platform.h"
#include "platform/WorkerThread.h"
#include "reading/ByteSum.h"

namespace quenlo {

// Reads a file block after block on a thread of its own, one block ahead of its user, so that
// the reading and the work on the block before overlap. Blocks travel in buffers that the two
// sides trade: nothing is copied.
class TReadAhead {
public:
    TReadAhead() = default;
    TReadAhead(const TReadAhead&) = delete;
    TReadAhead& operator=(const TReadAhead&) = delete;
    ~TReadAhead() { Stop(); }

    // Starts reading descriptor from where it stands, each block of up to blockSize bytes into a
    // buffer at offset, with at least after bytes to spare behind it. With sum, the reading
    // thread keeps a checksum of the blocks it reads (Taken()).
    void Start(int descriptor, std::size_t offset, std::size_t blockSize, std::size_t after,
               bool sum = false);
    // Waits for the next block and hands it over in buffer; buffer's bytes before the offset are
    // unspecified. Returns the number of bytes read, 0 at the end of the file; error is set to
    // the reading error, if any. Once it returned 0 or an error, it must not be called again.
    // While the block is not there, waiting is called every TWorkerThread::kWaitTick; it may raise
    // to give up.
    std::size_t Take(std::vector<char>& buffer, int& error, const std::function<void()>& waiting);
    // Gives a buffer back to be filled with the next block.
    void Give(std::vector<char>& buffer);
    // With sum: the bytes of the blocks Take() handed out so far, and their checksum.
    TReadSum Taken() const { return FTaken; }
    // Ends the reading thread at once, also when it waits for a writer that does not write.
    void Stop() noexcept;
    // From any thread: a Take() waiting, or the next one, answers ECANCELED at once.
    void Cancel() noexcept;

private:
    void Loop();

    int FDescriptor = -1;
    std::size_t FOffset = 0;
    std::size_t FBlockSize = 0;
    std::size_t FBufferSize = 0;
    std::vector<char> FBuffer; // the block read, or the buffer to read the next one into
    std::size_t FGot = 0;
    int FError = 0;
    bool FFull = false;    // FBuffer holds a block not taken yet
    bool FHasRoom = false; // FBuffer is there to be filled
    bool FCancelled = false;
    bool FSumming = false;
    TByteSum FSum;                     // of the blocks read, the reading thread's own
    TReadSum FBlockSum;                // up to the block in FBuffer
    TReadSum FTaken;                   // up to the block taken last
    std::unique_ptr<TReadWaker> FWake; // only for descriptors whose reads can wait for ever
    TWorkerThread FWorker;             // last: it stops before the state it shares goes
};

} // namespace quenlo
