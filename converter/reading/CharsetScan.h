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

// Where the non-ASCII bytes of a text fall: enough to tell a text that is mostly UTF-8, or holds
// UTF-8 words, from the rest. Whether it is valid UTF-8 is TUtf8Scan's to tell.
struct TByteCounts {
    std::uint64_t High = 0;          // bytes 0x80-0xFF
    std::uint64_t Sequences = 0;     // lead bytes followed by the continuation bytes UTF-8 wants
    std::uint64_t SequenceBytes = 0; // the bytes of those sequences
    std::uint64_t Utf8Words = 0;     // two Cyrillic UTF-8 letters in a row (D0/D1 sequences)

    std::size_t Add(std::string_view bytes, bool last);
};

// What TUtf8Scan saw of a text, as far as it is valid.
struct TUtf8Seen {
    bool NonAscii = false;
    bool CyrillicWord = false; // two Cyrillic UTF-8 letters in a row
};

// Tells whether a text is valid UTF-8 and finds its first byte that cannot be read so.
class TUtf8Scan {
public:
    std::size_t Add(std::string_view bytes, bool last);

    bool Valid() const { return FValid; }
    std::uint64_t FirstError() const { return FFirstError; }
    const TUtf8Seen& Seen() const { return FSeen; }

private:
    std::uint64_t FOffset = 0;
    std::uint64_t FFirstError = 0;
    bool FValid = true;
    TUtf8Seen FSeen;
};

// The counts hold more UTF-8 sequences than stray non-ASCII bytes.
bool MostlyUtf8(const TByteCounts& counts);

// Reads a text in each single-byte Cyrillic set (CP1251, CP866, KOI8-U, of which KOI8-R is a
// part, and ISO-8859-5, which the servers lack) and scores how much each reading looks like
// Russian, Ukrainian or Belarusian words: each pair of letters in a word (and a word's first and
// last letter) by how often it occurs in such text, the letter case of each word (a capital after
// a small letter is unlikely), and bytes that are no letter as rare. A line whose reading is clear
// votes for it, so that a text whose lines read clearly in different sets is found mixed; a line
// of short codes or capitals has too little evidence to vote.
class TCyrillicScan {
public:
    static constexpr std::size_t kSets = 4;

    // offset: where in the file bytes start, for the line a vote is on.
    void Add(std::string_view bytes, std::uint64_t offset);
    // Ends the line and word under way: at the end of the text, or of a piece of it; the next
    // Add starts a line.
    void Finish();

    std::array<double, kSets> Score{};
    std::array<std::uint64_t, kSets> Letters{};
    std::array<std::uint64_t, kSets> Votes{};
    std::array<std::uint64_t, kSets> FirstVote{}; // the offset of the first line that voted
    // The letters of the words of two letters or more that read as plausible Cyrillic words.
    std::array<std::uint64_t, kSets> WordLetters{};
    std::uint64_t High = 0; // bytes 0x80-0xFF
    // Two non-ASCII bytes between ASCII ones that are one Cyrillic letter in UTF-8 ("т." in
    // "т. 3"), which no single-byte set has as a word.
    std::uint64_t Utf8Letters = 0;
    std::uint64_t UkrainianKoi8 = 0; // letters that KOI8-U has and KOI8-R lacks
    std::uint64_t BesideLatin = 0;   // bytes 0x80-0xFF right before or after a Latin letter

private:
    struct TWord {
        int Previous = 0; // the last letter, or 0 at a word's edge
        unsigned Letters = 0, Capitals = 0;
        bool SmallThenCapital = false;
        double Score = 0;
    };
    void AddHigh(unsigned char byte);
    void EndWord(std::size_t set);
    void EndLine(std::uint64_t offset);
    void EndRun();

    std::array<TWord, kSets> FWord{};
    std::array<double, kSets> FLineScore{};
    std::array<std::uint64_t, kSets> FLineLetters{};
    std::uint64_t FLineStart = 0;
    unsigned FRun = 0;           // non-ASCII bytes in a row
    unsigned char FRunFirst = 0; // the first of them
    bool FRunUtf8Letter = false; // the first two are a Cyrillic letter in UTF-8
    unsigned char FLast = 0;
    bool FInWord = false;
    bool FNewPiece = true;
};

// How a text that is not UTF-8 reads.
struct TCyrillicVerdict {
    const char* Name = nullptr; // "cp1251", "cp866", "koi8r" or "koi8u"; nullptr if unsure
    std::string Why;            // why not, for a user, unless it is a mixture
    // A mixture: the set most of the text reads in, another that some lines read in, and where
    // the first of those starts.
    const char* Most = nullptr;
    const char* Other = nullptr;
    std::uint64_t OtherOffset = 0;
};

// The set the text reads in clearly as Cyrillic words, in no other, in every line that has
// enough letters to tell.
TCyrillicVerdict DecideCharset(const TCyrillicScan& scan);

// A single-byte set in which at least half of the text's non-ASCII bytes read as plausible
// Cyrillic words, or nullptr: in a text that is valid UTF-8 without a Cyrillic UTF-8 word, such a
// set makes its UTF-8 doubtful.
const char* SingleByteWords(const TCyrillicScan& scan);

} // namespace quenlo
