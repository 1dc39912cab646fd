/*
 * Splits a file into lines held as views into one block buffer. Next() scans from FPos for a CR or
 * LF and calls Refill() when the line may go on, then scans that line again from its start.
 * Refill() moves or reallocates the buffer, so a returned line is good only until the following
 * Next(). Mark() pins the bytes from FPos on, which Marked() later hands out as one piece.
 */
#include "LineReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "ByteSearch.h"
#include "DQuenlo.h"

std::string FullPath(const std::string& fileName) {
    std::error_code error;
    auto path = std::filesystem::absolute(std::filesystem::path(fileName), error);
    return error || fileName.empty() ? fileName : path.lexically_normal().string();
}

namespace {

std::string SystemReason(int error) {
    return std::strerror(error);
}

} // namespace

void TLineReader::Open(const std::string& fileName) {
    Close();
    FFileName = fileName;
    std::error_code ignored;
    // On Linux fopen opens a directory for reading and only the read fails, so directories are
    // refused here.
    if (std::filesystem::is_directory(fileName, ignored)) {
        throw EQuenloError("Cannot open file \"" + FullPath(fileName) + "\". " +
                           SystemReason(EISDIR));
    }
    errno = 0;
    FFile.reset(std::fopen(fileName.c_str(), "rb"));
    if (!FFile) {
        throw EQuenloError("Cannot open file \"" + FullPath(fileName) + "\". " +
                           SystemReason(errno ? errno : ENOENT));
    }
    // Our own buffer is large; a second one inside the stream would only add a copy.
    std::setvbuf(FFile.get(), nullptr, _IONBF, 0);
    FBuffer.resize(kBlockSize + kScanPadding);
    FPos = FEnd = FLineStart = 0;
    FMark = kNoMark;
    FTextEnded = false;
}

void TLineReader::Close() {
    FFile.reset();
    // Swapping with an empty vector releases the memory; clear() would keep the capacity.
    std::vector<char>().swap(FBuffer);
}

std::size_t TLineReader::Read(char* to, std::size_t size) {
    errno = 0;
    std::size_t got = std::fread(to, 1, size, FFile.get());
    if (got < size && std::ferror(FFile.get())) {
        throw EQuenloError("Cannot read file \"" + FullPath(FFileName) + "\". " +
                           SystemReason(errno ? errno : EIO));
    }
    return got;
}

void TLineReader::Refill() {
    // Bytes before both the mark and the unread position are dropped. With FMark 40, FPos 100 and
    // FEnd 120, 80 bytes move to the front, leaving FMark 0, FPos 60 and FEnd 80.
    std::size_t keep = std::min(FPos, FMark);
    std::size_t tail = FEnd - keep;
    if (keep > 0) {
        std::memmove(FBuffer.data(), FBuffer.data() + keep, tail);
        FPos -= keep;
        // Without a mark the last line's start may be among the dropped bytes; the min keeps the
        // unsigned offset from wrapping.
        FLineStart -= std::min(FLineStart, keep);
        if (FMark != kNoMark) {
            FMark -= keep;
        }
        FEnd = tail;
    }
    if (FEnd + kBlockSize / 2 > Capacity()) {
        // a line or marked record longer than the buffer
        FBuffer.resize(Capacity() * 2 + kScanPadding);
    }
    std::size_t got = Read(FBuffer.data() + FEnd, Capacity() - FEnd);
    // A NUL cuts the block there, and nothing after it is read as text.
    if (const void* nul = std::memchr(FBuffer.data() + FEnd, '\0', got)) {
        got = static_cast<std::size_t>(static_cast<const char*>(nul) - (FBuffer.data() + FEnd));
        FTextEnded = true;
    } else if (got == 0) {
        FTextEnded = true;
    }
    FEnd += got;
}

bool TLineReader::Next(std::string_view& line) {
    for (;;) {
        const char* start = FBuffer.data() + FPos;
        const char* end = FBuffer.data() + FEnd;
        const char* lineEnd = FindEitherPadded(start, end, '\r', '\n');
        // Without a break in the buffer, or with a CR as its last byte (an LF may follow), the
        // line goes on in the next block, unless the text has ended.
        bool complete = lineEnd + 1 < end || (lineEnd + 1 == end && *lineEnd == '\n');
        if (complete || FTextEnded) {
            // A break at the very end adds no empty line: "a\n" gives one line, "a\n\n" two.
            if (start == end) {
                return false;
            }
            const char* next = lineEnd == end ? end : lineEnd + 1;
            if (lineEnd != end && *lineEnd == '\r' && next < end && *next == '\n') {
                ++next;
            }
            line = std::string_view(start, static_cast<std::size_t>(lineEnd - start));
            FLineStart = FPos;
            FPos = static_cast<std::size_t>(next - FBuffer.data());
            return true;
        }
        Refill();
    }
}

void TLineReader::Mark() {
    FMark = FPos;
}

std::string_view TLineReader::Marked(bool excludeLast) const {
    // FLineStart is where the line last returned begins, so excludeLast leaves that line out.
    std::size_t end = excludeLast ? FLineStart : FPos;
    return {FBuffer.data() + FMark, end - FMark};
}
