#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace quenlo {

// How the bytes of a text that is not UTF-8 score in each single-byte Cyrillic set, to tell its
// character set (DetectCharset; the verdict is CharsetDecision's).

// What TCyrillicScan found in a text, for each of its readings (in the order cp1251, cp866,
// KOI8 and ISO-8859-5) and in all.
struct TCyrillicTally {
    static constexpr std::size_t kSets = 4;
    static constexpr std::size_t kKoi8 = 2;
    static constexpr std::size_t kIso88595 = 3;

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
};

// The MySQL name of a reading: "cp1251", "cp866", "koi8r" or "koi8u" (KOI8 with letters of
// KOI8-U's own), or "iso-8859-5".
const char* CyrillicSetName(std::size_t set, const TCyrillicTally& tally);

// The best and the second best of scores, by index.
std::pair<std::size_t, std::size_t>
BestTwo(const std::array<double, TCyrillicTally::kSets>& scores);

// Reads a text in each single-byte Cyrillic set (CP1251, CP866, KOI8-U, of which KOI8-R is a
// part, and ISO-8859-5, which the servers lack) and scores how much each reading looks like
// Russian, Ukrainian or Belarusian words: each pair of letters in a word (and a word's first and
// last letter) by how often it occurs in such text, the letter case of each word (a capital after
// a small letter is unlikely), and bytes that are no letter as rare. A line whose reading is clear
// votes for it, so that a text whose lines read clearly in different sets is found mixed; a line
// of short codes or capitals has too little evidence to vote.
class TCyrillicScan {
public:
    static constexpr std::size_t kSets = TCyrillicTally::kSets;

    // offset: where in the file bytes start, for the line a vote is on.
    void Add(std::string_view bytes, std::uint64_t offset);
    // Ends the line and word under way: at the end of the text, or of a piece of it; the next
    // Add starts a line.
    void Finish();

    // What the text read so far scored, up to the last Finish() or line end.
    const TCyrillicTally& Tally() const { return FTally; }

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

    TCyrillicTally FTally;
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

} // namespace quenlo
