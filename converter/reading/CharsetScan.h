#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quenlo {

// How the bytes of an export are scanned to tell its character set (DetectCharset).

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

} // namespace quenlo
