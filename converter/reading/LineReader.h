#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileHandle.h"
#include "platform/Platform.h"
#include "quenlo/TextEnd.h"
#include "reading/ByteSearch.h"
#include "reading/ReadAhead.h"

namespace quenlo {

// Opens a file for reading, unbuffered (its readers have large buffers of their own); raises
// "Cannot open file ..." with the full path and the system's reason.
TFileHandle OpenInput(const std::string& fileName);
// Whether the file can be read at an offset of choice, as a pipe cannot.
bool IsSeekable(std::FILE* file);

// Reads an 8-bit text file line by line in large blocks. A line ends at CR LF, a lone CR or a lone
// LF; a NUL byte ends the text. A UTF-8 byte order mark at the very start is no part of any line.
// Lines are views into the reader's buffer, valid until the next call, and may be scanned with the
// padded scans of ByteSearch.h.
class TLineReader {
public:
    // Raises "Cannot open file ..." with the full path and the system's reason.
    void Open(const std::string& fileName);
    // Reads an open file, such as a spool file, that fileName names in messages only.
    void Open(TFileHandle file, const std::string& fileName);
    void Close();
    // Reads the file again from its start, which a pipe cannot. With SumBytes, the reading again
    // raises "... changed while it was being read" once its bytes differ from those the reading
    // before took, or end short of them.
    void Rewind();
    // Set before Open(): each reading keeps a checksum of the bytes it takes, for Rewind().
    bool SumBytes = false;

    // The next line without its break; false at the end of the text. Raises "... changed while
    // it was being read" when a regular file ends before the size it had when opened.
    bool Next(std::string_view& line);
    // Raises "... changed while it was being read" when the file's size, modification time or
    // identity (the file its name leads to) is no longer what it was when opened.
    void CheckUnchanged() const;
    // Where a NUL byte ended the text, once Next() answered false; linesRead is the number of
    // lines Next() handed out.
    TTextEnd TextEnd(std::int64_t linesRead) const;
    // From any thread: the reading stops, and Next() raises "Operation canceled".
    void Cancel() noexcept { FAhead.Cancel(); }

    // For a reader that hands whole runs of lines on rather than line after line: the complete
    // lines read so far from the next line on, as one view into the buffer, valid until the next
    // call. At least one line, unless the text has ended (empty then); Skip() takes them, and
    // More() reads further when they are not enough. A reading that takes Lines() takes no
    // line from Next(): the line breaks are no longer indexed for it.
    std::string_view Lines();
    // Takes the first bytes of Lines(), which end at a line's end.
    void Skip(std::size_t bytes) { FPos += bytes; }
    // Reads the next block behind what Lines() gave, keeping it; false when the text has ended.
    bool More();
    // Lines() reaches the end of the text.
    bool LastLines() const { return FTextEnded; }

    // Keeps the bytes from the next line on in the buffer, so that Marked() can hand them out.
    void Mark();
    // The bytes from the mark up to the last line read, its break included; with
    // excludeLast, up to the start of that line.
    std::string_view Marked(bool excludeLast) const;

    // Called about every 0.1 s while the reader waits for the input, as it may on a slow disk or
    // a pipe; it may raise to give up the reading.
    std::function<void()> OnWait;

    const std::string& FileName() const { return FFileName; }
    // The size of the file, or -1 when it has none, as a pipe has not.
    std::int64_t Size() const { return FSize; }
    // The number of bytes of the lines returned so far, their breaks included.
    std::int64_t Offset() const { return FBufferOffset + static_cast<std::int64_t>(FPos); }
    int Descriptor() const { return fileno(FFile.get()); }

private:
    void Start();
    void Refill();
    [[noreturn]] void ThrowChanged() const;
    void CheckSum();
    bool NextSlow(std::string_view& line);
    void SkipByteOrderMark();
    std::string_view TakeLine(std::size_t lineEnd);
    void IndexBreaks(std::size_t from);
    std::size_t NextBreak() const;
    std::size_t CompleteLinesEnd(std::size_t known) const;

    static constexpr std::size_t kBlockSize = 1 << 20;
    static constexpr std::size_t kMinBlockSize = 4 << 10;
    // Room before each block read for the end of the block before: a line that goes on in the
    // next block, or a record kept for Marked().
    static constexpr std::size_t kHeadroom = 64 << 10;
    static constexpr std::size_t kNoMark = static_cast<std::size_t>(-1);

    std::string FFileName;
    TFileHandle FFile;
    std::vector<char> FBuffer;          // kScanPadding bytes are kept readable past FEnd
    std::vector<char> FSpare;           // the buffer traded for the next block
    std::vector<std::uint64_t> FBreaks; // bit i: FBuffer[i] is a CR or an LF
    TReadAhead FAhead;
    std::int64_t FSize = -1;
    std::int64_t FBufferOffset = 0; // where FBuffer[0] stands in the file, which may be before it
    std::size_t FPos = 0;           // start of the next line in FBuffer
    std::size_t FEnd = 0;           // end of the bytes read into FBuffer
    std::size_t FLineStart = 0;     // start of the line last returned
    std::size_t FMark = kNoMark;
    bool FTextEnded = false; // end of file or NUL reached: nothing more to read
    TFileStamp FOpened;      // the file as it was when opened
    bool FRegular = false;
    bool FNamed = false; // FFileName leads to the file, which must stay so
    std::uint64_t FBytesRead = 0;
    std::int64_t FNulOffset = -1; // in the file
    bool FNulStartsLine = false;  // the NUL follows a line break, or is the file's first byte
    char FLastByte = '\n';        // of the bytes read so far
    bool FStartSeen = false;      // a byte order mark at the start of the text has been looked for
    bool FByLines = false;        // Lines() takes the text, and FBreaks is not kept
    std::optional<TReadSum> FExpected; // what the reading before took, until this one took as much
};

} // namespace quenlo
