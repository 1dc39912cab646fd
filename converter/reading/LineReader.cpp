#include "reading/LineReader.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "quenlo/QuenloError.h"
#include "reading/ByteSearch.h"

namespace quenlo {

TFileHandle OpenInput(const std::string& fileName) {
    std::error_code ignored;
    if (std::filesystem::is_directory(PathOf(fileName), ignored)) {
        throw EQuenloError(FileMessage("Cannot open", fileName, SystemReason(EISDIR)));
    }
    errno = 0;
    TFileHandle file(OpenForReading(fileName));
    if (!file) {
        throw EQuenloError(
            FileMessage("Cannot open", fileName, SystemReason(errno ? errno : ENOENT)));
    }
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    return file;
}

bool IsSeekable(std::FILE* file) {
    return IsSeekable(fileno(file));
}

void TLineReader::Open(const std::string& fileName) {
    Open(OpenInput(fileName), fileName);
    FNamed = true;
}

void TLineReader::Open(TFileHandle file, const std::string& fileName) {
    Close();
    FFileName = fileName;
    FFile = std::move(file);
    FNamed = false;
    FExpected.reset();
    FOpened = {};
    FRegular = StampOf(fileno(FFile.get()), FOpened) && FOpened.Regular;
    FSize = FRegular ? static_cast<std::int64_t>(FOpened.Size) : -1;
    Start();
}

void TLineReader::Rewind() {
    FAhead.Stop();
    if (SumBytes) {
        FExpected = FAhead.Taken();
    }
    if (std::fseek(FFile.get(), 0, SEEK_SET) != 0) {
        throw EQuenloError(FileMessage("Cannot read", FFileName, SystemReason(errno)));
    }
    Start();
}

void TLineReader::Start() {
    // A small file gets small buffers: they are cleared and paged in for every run.
    std::size_t block = kBlockSize;
    FBytesRead = 0;
    FNulOffset = -1;
    FNulStartsLine = false;
    FLastByte = '\n';
    if (FRegular) {
        const auto size = static_cast<std::size_t>(FOpened.Size);
        block = std::clamp((size / kMinBlockSize + 1) * kMinBlockSize, kMinBlockSize, kBlockSize);
    }
    FBuffer.assign(kHeadroom + block + kScanPadding, '\0');
    FBreaks.assign(FBuffer.size() / 64 + 1, 0);
    FBufferOffset = 0;
    FPos = FEnd = FLineStart = 0;
    FMark = kNoMark;
    FTextEnded = false;
    FStartSeen = false;
    FByLines = false;
    FAhead.Start(fileno(FFile.get()), kHeadroom, block, kScanPadding, SumBytes);
}

void TLineReader::ThrowChanged() const {
    throw EQuenloError(FileMessage("Cannot read", FFileName, "It changed while it was being read"));
}

// Once this reading has taken as many bytes as the reading before, they must be the same; a
// reading that ends before is of a file that changed. A file of the same size and time can
// differ only here.
void TLineReader::CheckSum() {
    const TReadSum taken = FAhead.Taken();
    if (taken.Bytes >= FExpected->Bytes) {
        if (taken != *FExpected) {
            ThrowChanged();
        }
        FExpected.reset();
    } else if (FTextEnded) {
        ThrowChanged();
    }
}

void TLineReader::CheckUnchanged() const {
    if (!FRegular) {
        return;
    }
    TFileStamp now;
    TFileStamp named;
    if (!StampOf(fileno(FFile.get()), now) || now != FOpened ||
        (FNamed && (!StampOf(FFileName, named) || !named.SameFile(FOpened)))) {
        ThrowChanged();
    }
}

TTextEnd TLineReader::TextEnd(std::int64_t linesRead) const {
    if (FNulOffset < 0) {
        return {};
    }
    return {linesRead + (FNulStartsLine ? 1 : 0),
            FRegular ? static_cast<std::int64_t>(FOpened.Size) - FNulOffset - 1 : -1};
}

void TLineReader::Close() {
    FAhead.Stop();
    FFile.reset();
    std::vector<char>().swap(FBuffer);
    std::vector<char>().swap(FSpare);
    std::vector<std::uint64_t>().swap(FBreaks);
}

// Puts the next block behind the bytes still needed: the line begun, and the marked record.
void TLineReader::Refill() {
    int error = 0;
    std::size_t got = FAhead.Take(FSpare, error, OnWait);
    if (error != 0) {
        throw EQuenloError(FileMessage("Cannot read", FFileName, SystemReason(error)));
    }
    const char* fresh = FSpare.data() + kHeadroom;
    if (const void* nul = std::memchr(fresh, '\0', got)) {
        const auto before = static_cast<std::size_t>(static_cast<const char*>(nul) - fresh);
        const char previous = before > 0 ? fresh[before - 1] : FLastByte;
        FNulOffset = static_cast<std::int64_t>(FBytesRead + before);
        FNulStartsLine = previous == '\n' || previous == '\r';
        got = before;
        FTextEnded = true;
    } else if (got == 0) {
        // A file that ends short of the size it had was cut while it was read.
        if (FRegular && FBytesRead != FOpened.Size) {
            ThrowChanged();
        }
        FTextEnded = true;
    }
    if (FExpected) {
        CheckSum();
    }
    FBytesRead += got;
    if (got > 0) {
        FLastByte = fresh[got - 1];
    }
    const std::size_t keep = std::min(FPos, FMark);
    const std::size_t tail = FEnd - keep;
    std::size_t base = 0; // where the bytes kept start now
    if (tail <= kHeadroom) {
        base = kHeadroom - tail;
        std::memcpy(FSpare.data() + base, FBuffer.data() + keep, tail);
        FBuffer.swap(FSpare);
    } else {
        // Longer than the headroom: gathered at the start of the buffer, which grows for it.
        std::memmove(FBuffer.data(), FBuffer.data() + keep, tail);
        if (FBuffer.size() < tail + got + kScanPadding) {
            FBuffer.resize(std::max(2 * FBuffer.size(), tail + got + kScanPadding));
        }
        std::memcpy(FBuffer.data() + tail, fresh, got);
    }
    FBufferOffset += static_cast<std::int64_t>(keep) - static_cast<std::int64_t>(base);
    FPos = FPos - keep + base;
    FLineStart = FLineStart >= keep ? FLineStart - keep + base : base;
    if (FMark != kNoMark) {
        FMark = FMark - keep + base;
    }
    FEnd = base + tail + got;
    if (!FByLines) {
        IndexBreaks(FPos);
    }
    if (!FTextEnded) {
        FAhead.Give(FSpare);
    }
}

// Marks the line breaks in the bytes from `from` on.
void TLineReader::IndexBreaks(std::size_t from) {
    const std::size_t first = from / 64;
    const std::size_t words = (FEnd + 63) / 64;
    if (FBreaks.size() < FBuffer.size() / 64 + 1) {
        FBreaks.resize(FBuffer.size() / 64 + 1);
    }
    if (words > first) {
        MarkLineBreaks(FBuffer.data() + first * 64, words - first, FBreaks.data() + first);
    }
}

// The first line break from FPos on, or FEnd. Bits at FEnd and past it may be stale.
std::size_t TLineReader::NextBreak() const {
    std::size_t word = FPos / 64;
    std::uint64_t bits = FBreaks[word] & (~std::uint64_t{0} << (FPos % 64));
    const std::size_t words = (FEnd + 63) / 64;
    while (bits == 0) {
        if (++word >= words) {
            return FEnd;
        }
        bits = FBreaks[word];
    }
    return std::min(word * 64 + static_cast<std::size_t>(std::countr_zero(bits)), FEnd);
}

bool TLineReader::Next(std::string_view& line) {
    // Mostly the break is well before the end of the bytes read, and the line is complete.
    const std::size_t lineEnd = NextBreak();
    if (lineEnd + 1 < FEnd) {
        const char* data = FBuffer.data();
        line = std::string_view(data + FPos, lineEnd - FPos);
        FLineStart = FPos;
        FPos = lineEnd + 1 + (data[lineEnd] == '\r' && data[lineEnd + 1] == '\n' ? 1 : 0);
        return true;
    }
    return NextSlow(line);
}

// The start of the text: a UTF-8 byte order mark there is no part of the first line. Telling
// takes three bytes, where the text has them.
void TLineReader::SkipByteOrderMark() {
    while (FEnd - FPos < 3 && !FTextEnded) {
        Refill();
    }
    FStartSeen = true;
    if (FEnd - FPos >= 3 && std::memcmp(FBuffer.data() + FPos, "\xEF\xBB\xBF", 3) == 0) {
        if (FMark == FPos) {
            FMark += 3;
        }
        FPos += 3;
    }
}

// The line from FPos to lineEnd, a break or FEnd; FPos moves past its break, CR LF counting as
// one.
std::string_view TLineReader::TakeLine(std::size_t lineEnd) {
    std::size_t next = lineEnd == FEnd ? FEnd : lineEnd + 1;
    if (lineEnd != FEnd && FBuffer[lineEnd] == '\r' && next < FEnd && FBuffer[next] == '\n') {
        ++next;
    }
    const std::string_view line(FBuffer.data() + FPos, lineEnd - FPos);
    FLineStart = FPos;
    FPos = next;
    return line;
}

// Next() where the line may go on past the bytes read so far, or the text starts.
bool TLineReader::NextSlow(std::string_view& line) {
    if (!FStartSeen) {
        SkipByteOrderMark();
    }
    for (;;) {
        const std::size_t lineEnd = NextBreak();
        // Without a break in the buffer, or with a CR as its last byte (an LF may follow), the
        // line goes on in the next block, unless the text has ended.
        const bool complete =
            lineEnd + 1 < FEnd || (lineEnd + 1 == FEnd && FBuffer[lineEnd] == '\n');
        if (!complete && !FTextEnded) {
            Refill();
            continue;
        }
        if (FPos == FEnd) {
            return false;
        }
        line = TakeLine(lineEnd);
        return true;
    }
}

// Where the last complete line from FPos on ends, or FPos; the first known bytes from FPos on
// hold no line break that ends one.
std::size_t TLineReader::CompleteLinesEnd(std::size_t known) const {
    if (FTextEnded) {
        return FEnd;
    }
    std::size_t end = FEnd;
    // A CR as the last byte read may yet be followed by an LF.
    if (end > FPos && FBuffer[end - 1] == '\r') {
        --end;
    }
    const std::size_t floor = FPos + std::min(known, end - FPos);
    while (end > floor && FBuffer[end - 1] != '\n' && FBuffer[end - 1] != '\r') {
        --end;
    }
    return end > floor ? end : FPos;
}

std::string_view TLineReader::Lines() {
    FByLines = true;
    if (!FStartSeen) {
        SkipByteOrderMark();
    }
    std::size_t known = 0;
    for (;;) {
        const std::size_t end = CompleteLinesEnd(known);
        if (end > FPos || FTextEnded) {
            return {FBuffer.data() + FPos, end - FPos};
        }
        // One line longer than the bytes read: only the new ones need looking at.
        known = FEnd - FPos;
        if (known > 0 && FBuffer[FEnd - 1] == '\r') {
            --known;
        }
        Refill();
    }
}

bool TLineReader::More() {
    if (FTextEnded) {
        return false;
    }
    Refill();
    return true;
}

void TLineReader::Mark() {
    FMark = FPos;
}

std::string_view TLineReader::Marked(bool excludeLast) const {
    std::size_t end = excludeLast ? FLineStart : FPos;
    return {FBuffer.data() + FMark, end - FMark};
}

} // namespace quenlo
