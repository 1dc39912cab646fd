#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ByteSearch.h"
#include "ReadAhead.h"

// Owns a C stream and closes it however its owner ends.
struct TFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using TFileHandle = std::unique_ptr<std::FILE, TFileCloser>;

// The full path of fileName for messages; fileName itself when it has none.
std::string FullPath(const std::string& fileName);

// Opens a file for reading, unbuffered (its readers have large buffers of their own); raises
// "Cannot open file ..." with the full path and the system's reason.
TFileHandle OpenInput(const std::string& fileName);
// Whether the file can be read at an offset of choice, as a pipe cannot.
bool IsSeekable(std::FILE* file);

// Reads an 8-bit text file line by line in large blocks. A line ends at CR LF, a lone CR or a lone
// LF; a NUL byte ends the text. Lines are views into the reader's buffer, valid until the next
// call, and may be scanned with the padded scans of ByteSearch.h.
class TLineReader {
public:
    // Raises "Cannot open file ..." with the full path and the system's reason.
    void Open(const std::string& fileName);
    void Close();

    // The next line without its break; false at the end of the text.
    bool Next(std::string_view& line);

    // Keeps the bytes from the next line on in the buffer, so that Marked() can hand them out.
    void Mark();
    // The bytes from the mark up to the last line read, its break included; with
    // excludeLast, up to the start of that line.
    std::string_view Marked(bool excludeLast) const;

    const std::string& FileName() const { return FFileName; }
    int Descriptor() const { return fileno(FFile.get()); }
    bool Seekable() const { return IsSeekable(FFile.get()); }

private:
    void Refill();
    bool NextSlow(std::string_view& line);
    void IndexBreaks(std::size_t from);
    std::size_t NextBreak() const;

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
    std::size_t FPos = 0;       // start of the next line in FBuffer
    std::size_t FEnd = 0;       // end of the bytes read into FBuffer
    std::size_t FLineStart = 0; // start of the line last returned
    std::size_t FMark = kNoMark;
    bool FTextEnded = false; // end of file or NUL reached: nothing more to read
};
