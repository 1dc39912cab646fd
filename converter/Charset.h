#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "QuenloError.h"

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

// Where the non-ASCII bytes of a text fall: enough to tell plain ASCII and UTF-8 from the rest.
struct TByteCounts {
    std::uint64_t High = 0;          // bytes 0x80-0xFF
    std::uint64_t Sequences = 0;     // lead bytes followed by the continuation bytes UTF-8 wants
    std::uint64_t SequenceBytes = 0; // the bytes of those sequences
    std::uint64_t Continuations = 0; // bytes 0x80-0xBF
    std::uint64_t Needed = 0;        // continuation bytes the lead bytes want
    std::uint64_t Malformed = 0;     // not 0 when UTF-8 goes wrong somewhere
    std::uint64_t Utf8Words = 0;     // two Cyrillic UTF-8 letters in a row (D0/D1 sequences)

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

// The counts hold more UTF-8 sequences than stray non-ASCII bytes.
bool MostlyUtf8(const TByteCounts& counts);

// The bytes of an export do not tell its character set, or cannot be read twice to tell it.
class EUnknownCharset : public EQuenloError {
public:
    using EQuenloError::EQuenloError;
};

// Reads a text that is not UTF-8 in each single-byte Cyrillic set (CP1251, CP866, KOI8-R and
// ISO-8859-5, which the servers lack) and scores how Russian each reading looks: letters by
// their frequency, a capital right after a small letter as unlikely, other bytes as rare. Each
// line with enough letters also votes for the reading it clearly favours, so that a text whose
// lines favour different sets is found mixed.
class TCyrillicScan {
public:
    static constexpr std::size_t kSets = 4;

    void Add(std::string_view bytes);
    // Counts the last line, should it have no break.
    void Finish();

    std::array<double, kSets> Score{};
    std::array<std::uint64_t, kSets> Letters{};
    std::array<std::uint64_t, kSets> Votes{};
    std::uint64_t BesideLatin = 0; // bytes 0x80-0xFF right before or after a Latin letter

private:
    void EndLine();

    std::array<double, kSets> FLineScore{};
    std::array<std::uint64_t, kSets> FLineLetters{};
    unsigned char FLast = 0;
};

// "cp1251", "cp866" or "koi8r" when the text reads clearly as Russian in that set, in no other,
// and in every line; else nullptr, with why set to a reason for a user.
const char* DecideCharset(const TCyrillicScan& scan, std::string& why);

// The MySQL name of the file's character set, read up to a NUL byte, where the text ends: "" for
// plain ASCII (no line needed), "utf8mb4" (also for a byte order mark before ASCII), "cp1251",
// "cp866" or "koi8r". Raises EQuenloError naming the file, and the line where it helps, as
// EUnknownCharset when the bytes cannot tell for sure: too few letters, two readings close,
// encodings mixed, or a text that reads best as ISO-8859-5, which the servers lack.
std::string DetectCharset(const std::string& fileName);
