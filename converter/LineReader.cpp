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
    FBuffer.resize(kBlockSize);
    FPos = FEnd = FLineStart = 0;
    FMark = kNoMark;
    FTextEnded = false;
}

void TLineReader::Close() {
    FFile.reset();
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

std::int64_t TLineReader::CountLines() {
    std::int64_t breaks = 0;
    bool pendingCR = false; // the last byte seen was a CR; the next byte decides if it was lone
    char last = '\n';       // an empty text has no lines
    for (;;) {
        std::size_t got = Read(FBuffer.data(), FBuffer.size());
        const char* block = FBuffer.data();
        std::size_t length = got;
        if (const void* nul = std::memchr(block, '\0', got)) {
            length = static_cast<std::size_t>(static_cast<const char*>(nul) - block);
        }
        if (length > 0) {
            if (pendingCR && block[0] != '\n') {
                ++breaks;
            }
            breaks += CountLineBreaks(block, block + length);
            const char* end = block + length;
            pendingCR = end[-1] == '\r';
            last = end[-1];
        }
        if (length < got || got < FBuffer.size()) {
            break;
        }
    }
    if (pendingCR) {
        ++breaks;
    }
    // The text is read twice; a pipe cannot be, and must not give an empty script.
    errno = 0;
    if (std::fseek(FFile.get(), 0, SEEK_SET) != 0) {
        throw EQuenloError("Cannot read file \"" + FullPath(FFileName) + "\" twice. " +
                           SystemReason(errno ? errno : ESPIPE));
    }
    FPos = FEnd = FLineStart = 0;
    FTextEnded = false;
    return breaks + (last != '\n' && last != '\r' ? 1 : 0);
}

void TLineReader::Refill() {
    std::size_t keep = std::min(FPos, FMark);
    std::size_t tail = FEnd - keep;
    if (keep > 0) {
        std::memmove(FBuffer.data(), FBuffer.data() + keep, tail);
        FPos -= keep;
        FLineStart -= std::min(FLineStart, keep);
        if (FMark != kNoMark) {
            FMark -= keep;
        }
        FEnd = tail;
    }
    if (FEnd + kBlockSize / 2 > FBuffer.size()) {
        FBuffer.resize(FBuffer.size() * 2); // a line or marked record longer than the buffer
    }
    std::size_t got = Read(FBuffer.data() + FEnd, FBuffer.size() - FEnd);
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
        const char* lineEnd = FindEither(start, end, '\r', '\n');
        // Without a break in the buffer, or with a CR as its last byte (an LF may follow), the
        // line goes on in the next block, unless the text has ended.
        bool complete = lineEnd + 1 < end || (lineEnd + 1 == end && *lineEnd == '\n');
        if (complete || FTextEnded) {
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
    std::size_t end = excludeLast ? FLineStart : FPos;
    return {FBuffer.data() + FMark, end - FMark};
}
