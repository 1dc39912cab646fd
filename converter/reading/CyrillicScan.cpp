#include "reading/CyrillicScan.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quenlo {

namespace {

// The log of the chance of a letter after a letter; index 0 is a word's edge, then а-я with ё
// after е (1-33), і ї є ґ ў (34-38).
constexpr float kPairs[39][39] = {
#include "reading/LetterPairs.inc"
};
constexpr int kEdge = 0;
constexpr int kYo = 7;
constexpr int kI = 34, kYi = 35, kYe = 36, kGhe = 37, kShortU = 38;
// What a byte is in a reading: a letter (1-38), plus kCapital for a capital; kPunctuation for a
// sign that text in the set holds; 0 for anything else.
constexpr int kCapital = 64;
constexpr int kPunctuation = 128;

struct TCyrillicSet {
    const char* Name;
    std::array<int, 128> Byte; // for 0x80-0xFF
};

// а-я less ё as letters, in alphabetical order and in the order of KOI8
// (юабцдефгхийклмнопярстужвьызшэщчъ).
constexpr int kAlphabet[32] = {1,  2,  3,  4,  5,  6,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17,
                               18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33};
constexpr int kKoi8Order[32] = {32, 1,  2,  24, 5,  6,  22, 4, 23, 10, 11, 12, 13, 14, 15, 16,
                                17, 33, 18, 19, 20, 21, 8,  3, 30, 29, 9,  26, 31, 27, 25, 28};

// A letter beyond а-я (ё, і, ї, є, ґ, ў) and its bytes.
struct TExtra {
    int Letter, Small, Capital;
};

// capitals and smalls: where А and а are; smallsSecond: where р is when the small letters are
// split in two runs of 16 (CP866), else 0.
TCyrillicSet MakeSet(const char* name, int capitals, int smalls, int smallsSecond,
                     std::initializer_list<TExtra> extras, std::initializer_list<int> signs,
                     const int* order = kAlphabet) {
    TCyrillicSet set{name, {}};
    for (int i = 0; i < 32; ++i) {
        set.Byte[static_cast<std::size_t>(capitals + i - 0x80)] = order[i] + kCapital;
        const int small = i < 16 || smallsSecond == 0 ? smalls + i : smallsSecond + i - 16;
        set.Byte[static_cast<std::size_t>(small - 0x80)] = order[i];
    }
    for (const TExtra& extra : extras) {
        set.Byte[static_cast<std::size_t>(extra.Small - 0x80)] = extra.Letter;
        set.Byte[static_cast<std::size_t>(extra.Capital - 0x80)] = extra.Letter + kCapital;
    }
    for (int sign : signs) {
        set.Byte[static_cast<std::size_t>(sign - 0x80)] = kPunctuation;
    }
    return set;
}

// The KOI8 reading is KOI8-U's; it is named koi8r when none of KOI8-U's own letters occur.
constexpr std::size_t kKoi8 = TCyrillicTally::kKoi8;
const TCyrillicSet kCyrillicSets[TCyrillicTally::kSets] = {
    // « » — – … „ “ ” № § © ° and the no-break space
    MakeSet("cp1251", 0xC0, 0xE0, 0,
            {{kYo, 0xB8, 0xA8},
             {kI, 0xB3, 0xB2},
             {kYi, 0xBF, 0xAF},
             {kYe, 0xBA, 0xAA},
             {kGhe, 0xB4, 0xA5},
             {kShortU, 0xA2, 0xA1}},
            {0xAB, 0xBB, 0x97, 0x96, 0x85, 0x84, 0x93, 0x94, 0xB9, 0xA7, 0xA9, 0xB0, 0xA0}),
    // № ° and the no-break space
    MakeSet("cp866", 0x80, 0xA0, 0xE0,
            {{kYo, 0xF1, 0xF0}, {kYe, 0xF3, 0xF2}, {kYi, 0xF5, 0xF4}, {kShortU, 0xF7, 0xF6}},
            {0xFC, 0xF8, 0xFF}),
    // © ° and the no-break space
    MakeSet("koi8", 0xE0, 0xC0, 0,
            {{kYo, 0xA3, 0xB3},
             {kYe, 0xA4, 0xB4},
             {kI, 0xA6, 0xB6},
             {kYi, 0xA7, 0xB7},
             {kGhe, 0xAD, 0xBD}},
            {0xBF, 0x9C, 0x9A}, kKoi8Order),
    // № § and the no-break space
    MakeSet("iso-8859-5", 0xB0, 0xD0, 0,
            {{kYo, 0xF1, 0xA1},
             {kYe, 0xF4, 0xA4},
             {kI, 0xF6, 0xA6},
             {kYi, 0xF7, 0xA7},
             {kShortU, 0xFE, 0xAE}},
            {0xF0, 0xFD, 0xA0}),
};

bool IsUkrainianKoi8(unsigned char byte) {
    return (byte & 0xEF) == 0xA4 || (byte & 0xEF) == 0xA6 || (byte & 0xEF) == 0xA7 ||
           (byte & 0xEF) == 0xAD;
}

// In the log of the chance: a byte that is no letter, a sign, and a word's letter case.
const double kNotLetter = std::log(0.0001);
const double kSign = std::log(0.003);
const double kSmallThenCapital = std::log(0.001);
const double kCapitalised = std::log(0.5);
const double kAllCapitals = std::log(0.1);
// A word reads as a plausible Cyrillic word when its pairs score this much each on average.
constexpr double kPlausibleWord = -4.5;

// A line votes when it has this many letters, reads this well there (per letter) and favours
// one reading by this much (in the log of the likelihood ratio).
constexpr std::uint64_t kVoteLetters = 8;
constexpr double kPlausibleLine = -4.0;
constexpr double kVoteMargin = 12;
bool IsLatin(unsigned char c) {
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}

// The index of the first byte from "from" on that is 0x80 or above, or the size.
std::size_t AsciiEnd(std::string_view bytes, std::size_t from) {
    while (bytes.size() - from >= 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + from, sizeof word);
        if ((word & 0x8080808080808080ULL) != 0) {
            break;
        }
        from += 8;
    }
    while (from < bytes.size() && static_cast<unsigned char>(bytes[from]) < 0x80) {
        ++from;
    }
    return from;
}

} // namespace

void TCyrillicScan::Add(std::string_view bytes, std::uint64_t offset) {
    if (FNewPiece) {
        FLineStart = offset;
        FNewPiece = false;
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte >= 0x80) {
            AddHigh(byte);
            FTally.BesideLatin += IsLatin(FLast);
        } else if (FInWord) {
            for (std::size_t set = 0; set < kSets; ++set) {
                EndWord(set);
            }
            EndRun();
            FInWord = false;
            FTally.BesideLatin += IsLatin(byte);
            if (byte == '\n' || byte == '\r') {
                EndLine(offset + i + 1);
            }
        } else {
            // Between words only the line breaks count: the first ends the line under way, the
            // lines up to the last hold no letters.
            const std::size_t end = AsciiEnd(bytes, i);
            const auto isBreak = [](char c) { return c == '\n' || c == '\r'; };
            const auto first =
                std::find_if(bytes.begin() + static_cast<std::ptrdiff_t>(i),
                             bytes.begin() + static_cast<std::ptrdiff_t>(end), isBreak);
            if (first != bytes.begin() + static_cast<std::ptrdiff_t>(end)) {
                EndLine(offset + static_cast<std::uint64_t>(first - bytes.begin()) + 1);
                const auto last =
                    std::find_if(bytes.rbegin() + static_cast<std::ptrdiff_t>(bytes.size() - end),
                                 bytes.rend(), isBreak);
                FLineStart = offset + static_cast<std::uint64_t>(bytes.rend() - last);
            }
            i = end - 1;
            FLast = static_cast<unsigned char>(bytes[i]);
            continue;
        }
        FLast = byte;
    }
}

void TCyrillicScan::AddHigh(unsigned char byte) {
    const std::size_t b = byte - 0x80U;
    FInWord = true;
    ++FTally.High;
    if (++FRun == 1) {
        FRunFirst = byte;
    } else if (FRun == 2) {
        FRunUtf8Letter = (FRunFirst & 0xFE) == 0xD0 && (byte & 0xC0) == 0x80;
    }
    FTally.UkrainianKoi8 += IsUkrainianKoi8(byte);
    for (std::size_t set = 0; set < kSets; ++set) {
        const int what = kCyrillicSets[set].Byte[b];
        TWord& word = FWord[set];
        if (what == 0 || what == kPunctuation) {
            EndWord(set);
            FLineScore[set] += what == 0 ? kNotLetter : kSign;
            continue;
        }
        const int letter = what & (kCapital - 1);
        const bool capital = (what & kCapital) != 0;
        word.Score += kPairs[word.Previous][letter];
        word.SmallThenCapital = word.SmallThenCapital || (capital && word.Letters > word.Capitals);
        word.Capitals += capital;
        ++word.Letters;
        word.Previous = letter;
    }
}

void TCyrillicScan::EndWord(std::size_t set) {
    TWord& word = FWord[set];
    if (word.Letters == 0) {
        return;
    }
    word.Score += kPairs[word.Previous][kEdge];
    if (word.Letters >= 2 && !word.SmallThenCapital &&
        word.Score >= kPlausibleWord * (word.Letters + 1)) {
        FTally.WordLetters[set] += word.Letters;
    }
    if (word.SmallThenCapital) {
        word.Score += kSmallThenCapital;
    } else if (word.Capitals == word.Letters && word.Letters > 1) {
        word.Score += kAllCapitals;
    } else if (word.Capitals > 0) {
        word.Score += kCapitalised;
    }
    FLineScore[set] += word.Score;
    FLineLetters[set] += word.Letters;
    word = TWord{};
}

void TCyrillicScan::EndRun() {
    FTally.Utf8Letters += FRun == 2 && FRunUtf8Letter;
    FRun = 0;
}

void TCyrillicScan::Finish() {
    for (std::size_t set = 0; set < kSets; ++set) {
        EndWord(set);
    }
    EndRun();
    FInWord = false;
    FLast = 0;
    EndLine(FLineStart);
    FNewPiece = true;
}

void TCyrillicScan::EndLine(std::uint64_t next) {
    const auto [best, second] = BestTwo(FLineScore);
    if (FLineLetters[best] >= kVoteLetters &&
        FLineScore[best] >= kPlausibleLine * static_cast<double>(FLineLetters[best]) &&
        FLineScore[best] - FLineScore[second] >= kVoteMargin) {
        if (FTally.Votes[best]++ == 0) {
            FTally.FirstVote[best] = FLineStart;
        }
    }
    for (std::size_t set = 0; set < kSets; ++set) {
        FTally.Score[set] += FLineScore[set];
        FTally.Letters[set] += FLineLetters[set];
    }
    FLineScore.fill(0);
    FLineLetters.fill(0);
    FLineStart = next;
}

const char* CyrillicSetName(std::size_t set, const TCyrillicTally& tally) {
    if (set == kKoi8) {
        return tally.UkrainianKoi8 > 0 ? "koi8u" : "koi8r";
    }
    return kCyrillicSets[set].Name;
}

std::pair<std::size_t, std::size_t>
BestTwo(const std::array<double, TCyrillicTally::kSets>& scores) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < scores.size(); ++i) {
        if (scores[i] > scores[best]) {
            best = i;
        }
    }
    std::size_t second = best == 0 ? 1 : 0;
    for (std::size_t i = 0; i < scores.size(); ++i) {
        if (i != best && scores[i] > scores[second]) {
            second = i;
        }
    }
    return {best, second};
}

} // namespace quenlo
