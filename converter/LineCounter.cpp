/*
 * Counts a file's lines on a background thread that reads through the caller's descriptor with
 * pread, which leaves the shared file position alone. Start() launches the thread, Ready() can be
 * polled, and Wait() joins it and hands over the count or the reading error. FCount and FError are
 * plain fields, written by the thread before it sets FReady.
 */
#include "LineCounter.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "ByteSearch.h"
#include "DQuenlo.h"
#include "LineReader.h"

void TLineCounter::Start(int descriptor, const std::string& fileName) {
    // An earlier thread must be joined before the fields it writes are reset.
    Cancel();
    FFileName = fileName;
    FReady = false;
    FCount = 0;
    FError = nullptr;
    FThread =
        std::jthread([this, descriptor](const std::stop_token& stop) { Count(stop, descriptor); });
}

std::int64_t TLineCounter::Wait() {
    if (FThread.joinable()) {
        FThread.join();
    }
    if (FError) {
        std::rethrow_exception(FError);
    }
    return FCount;
}

void TLineCounter::Cancel() noexcept {
    // The stop is noticed between blocks, so the join may last as long as one pread.
    if (FThread.joinable()) {
        FThread.request_stop();
        FThread.join();
    }
}

void TLineCounter::Count(const std::stop_token& stop, int descriptor) {
    try {
        std::vector<char> buffer(1 << 20);
        TLineBreakCount breaks;
        char last = '\n'; // an empty text has no lines
        off_t offset = 0;
        while (!stop.stop_requested()) {
            ssize_t got = pread(descriptor, buffer.data(), buffer.size(), offset);
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw EQuenloError("Cannot read file \"" + FullPath(FFileName) + "\". " +
                                   std::strerror(errno));
            }
            offset += got;
            const char* block = buffer.data();
            auto length = static_cast<std::size_t>(got);
            if (const void* nul = std::memchr(block, '\0', length)) {
                length = static_cast<std::size_t>(static_cast<const char*>(nul) - block);
            }
            if (length > 0) {
                breaks.Add(block, block + length);
                last = block[length - 1];
            }
            // A read shorter than the buffer is not taken as the end; only a NUL or a read of 0
            // bytes is.
            if (length < static_cast<std::size_t>(got) || got == 0) {
                // For "a\nb" this gives 1 break + 1 = 2, for "a\n" just 1.
                break;
            }
        }
        // A last line without a break is a line too.
        FCount = breaks.Breaks() + (last != '\n' && last != '\r' ? 1 : 0);
    } catch (...) {
        // An exception leaving the thread's function would terminate the program, so it is kept
        // for Wait() to rethrow.
        FError = std::current_exception();
    }
    FReady.store(true, std::memory_order_release);
}
