#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Character sets for "SET NAMES". The script's bytes are never converted; the line only tells the
// server how to read them.

// nullptr when the server can read the script in this character set, else why not. Refused are
// the sets in which a backslash or apostrophe byte can be the second byte of a character (the
// server would read the escaping wrongly) and those a client may not use at all.
const char* RefuseCharset(std::string_view name);

// What the bytes of a text say about its character set.
struct TCharsetCounts {
    std::uint64_t Bytes = 0;
    std::uint64_t Utf8Sequences = 0; // well-formed UTF-8 sequences of two to four bytes
    std::uint64_t Utf8Errors = 0;    // bytes that cannot be read as UTF-8
    std::uint64_t FirstError = 0;    // offset of the first of them
    std::uint64_t High[128] = {};    // how often each byte 0x80-0xFF occurs
};

// Gathers TCharsetCounts block by block.
class TCharsetScan {
public:
    // Looks at the next bytes of the text and returns how many it took: all of them, except when
    // the block ends inside a UTF-8 sequence and more follows; those bytes go again in front of
    // the next block.
    std::size_t Add(std::string_view bytes, bool last);
    const TCharsetCounts& Counts() const { return FCounts; }

private:
    TCharsetCounts FCounts;
};

// The MySQL name of the character set the counts show: "" for plain ASCII (no line needed),
// "utf8mb4", "cp1251" or "cp866"; nullptr when they cannot tell.
const char* DecideCharset(const TCharsetCounts& counts);

// Reads the whole file (up to a NUL byte, where the text ends) and decides as above. Raises
// EQuenloError naming the file, and the line where it helps, when the bytes cannot tell.
std::string DetectCharset(const std::string& fileName);
