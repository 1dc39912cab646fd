#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "DQuenlo.h"

// Character sets for "SET NAMES". The script's bytes are never converted; the line only tells the
// server how to read them.

// nullptr when the server can read the script in this character set, else why not. Refused are
// the sets in which a backslash or apostrophe byte can be the second byte of a character (the
// server would read the escaping wrongly) and those a client may not use at all.
const char* RefuseCharset(std::string_view name);

// Whether the name, in any letter case, is a character set that the script may name: one that
// both MariaDB 10.11 and MySQL 8.0/8.4 have, less those RefuseCharset refuses.
bool IsAcceptedCharset(std::string_view name);
// The accepted names, in lower case and sorted.
std::span<const std::string_view> AcceptedCharsets();
// Whether the name, in any letter case, is a character set of MariaDB 10.11 or of MySQL 8.0/8.4,
// aliases included: "_" and such a name is read as an introducer, not as a name.
bool IsServerCharset(std::string_view name);

// Both scans below take a text block by block. Add returns how many bytes it took: all of them,
// except when the block ends inside a possible UTF-8 sequence and more follows; those bytes go
// again in front of the next block.

// Where the non-ASCII bytes of a text fall: enough to tell plain ASCII, UTF-8, CP1251 and CP866.
struct TByteCounts {
    std::uint64_t High = 0;          // bytes 0x80-0xFF
    std::uint64_t Sequences = 0;     // lead bytes followed by the continuation bytes UTF-8 wants
    std::uint64_t SequenceBytes = 0; // the bytes of those sequences
    std::uint64_t Continuations = 0; // bytes 0x80-0xBF
    std::uint64_t Needed = 0;        // continuation bytes the lead bytes want
    std::uint64_t Malformed = 0;     // not 0 when UTF-8 goes wrong somewhere
    std::uint64_t Cp1251Letters = 0; // bytes only CP1251 reads as Cyrillic letters
    std::uint64_t Cp866Letters = 0;  // bytes only CP866 reads as Cyrillic letters

    std::size_t Add(std::string_view bytes, bool last);
    // Valid UTF-8, plain ASCII included.
    bool Utf8() const { return Malformed == 0 && Continuations == Needed; }
};

// Finds the first byte that cannot be read as UTF-8, for messages; slower than TByteCounts.
class TUtf8Scan {
public:
    std::size_t Add(std::string_view bytes, bool last);

    bool Valid() const { return FValid; }
    std::uint64_t FirstError() const { return FFirstError; }

private:
    std::uint64_t FOffset = 0;
    std::uint64_t FFirstError = 0;
    bool FValid = true;
};

// "cp1251" or "cp866" for a text that is not UTF-8; nullptr when the counts cannot tell, and
// when the text is mostly UTF-8 with something else mixed in.
const char* DecideCharset(const TByteCounts& counts);
// The counts hold more UTF-8 sequences than stray non-ASCII bytes.
bool MostlyUtf8(const TByteCounts& counts);

// The bytes of an export do not tell its character set, or cannot be read twice to tell it.
class EUnknownCharset : public EQuenloError {
public:
    using EQuenloError::EQuenloError;
};

// The MySQL name of the file's character set, read up to a NUL byte, where the text ends: "" for
// plain ASCII (no line needed), "utf8mb4", "cp1251" or "cp866". Raises EQuenloError naming the
// file, and the line where it helps, as EUnknownCharset when the bytes cannot tell.
std::string DetectCharset(const std::string& fileName);
