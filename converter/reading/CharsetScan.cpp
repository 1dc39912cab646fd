#include "reading/CharsetScan.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quenlo {

namespace {

using TByte = unsigned char;

// p past the bytes below 0x80 and the two-byte sequences, at the first other byte or at end:
// these are most of a text, even a Russian one, whose letters are two-byte sequences.
const TByte* SkipAsciiAndPairs(const TByte* p, const TByte* end) {
    for (;;) {
        // ASCII sixteen bytes at a time, then byte by byte.
        while (end - p >= 16) {
            std::uint64_t words[2];
            std::memcpy(words, p, sizeof words);
            if (((words[0] | words[1]) & 0x8080808080808080ULL) != 0) {
                break;
            }
            p += 16;
        }
        while (p < end && *p < 0x80) {
            ++p;
        }
        if (p == end) {
            return p;
        }
        // A lead byte 0xC2-0xDF and one continuation byte.
        while (end - p >= 2 && static_cast<unsigned>(p[0] - 0xC2) < 0x1E && (p[1] & 0xC0) == 0x80) {
            p += 2;
        }
        if (p == end || *p >= 0x80) {
            return p;
        }
    }
}

// How the UTF-8 sequence at p reads before end.
struct TSequenceCheck {
    bool WellFormed = false;
    bool Cut = false;        // well formed as far as it goes, but end comes first
    std::ptrdiff_t Size = 0; // its bytes, when it is whole
};

TSequenceCheck CheckSequence(const TByte* p, const TByte* end) {
    // The lead byte fixes the number of continuation bytes and the range of the first of them,
    // which rules out overlong forms, surrogates and code points past U+10FFFF.
    const unsigned lead = *p;
    std::ptrdiff_t more = 0;
    unsigned low = 0x80;
    unsigned high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        more = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        more = 2;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        more = 3;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    }
    const std::ptrdiff_t have = std::min(more, end - p - 1);
    TSequenceCheck check;
    check.WellFormed = more > 0 && (have == 0 || (p[1] >= low && p[1] <= high));
    for (std::ptrdiff_t i = 2; check.WellFormed && i <= have; ++i) {
        check.WellFormed = (p[i] & 0xC0) == 0x80;
    }
    check.Cut = check.WellFormed && have < more;
    check.Size = more + 1;
    return check;
}

} // namespace

std::size_t TUtf8Scan::Add(std::string_view bytes, bool last) {
    const auto* begin = reinterpret_cast<const TByte*>(bytes.data());
    const auto* end = begin + bytes.size();
    const auto* p = begin;
    while (FValid) {
        p = SkipAsciiAndPairs(p, end);
        if (p == end) {
            break;
        }
        const TSequenceCheck check = CheckSequence(p, end);
        if (check.Cut && !last) {
            break; // the sequence goes on in the next block
        }
        if (!check.WellFormed || check.Cut) {
            FValid = false;
            FFirstError = FOffset + static_cast<std::uint64_t>(p - begin);
            p = end;
            break;
        }
        p += check.Size;
    }
    const auto taken = static_cast<std::size_t>(p - begin);
    FOffset += taken;
    return taken;
}

namespace {

// The counts of TByteCounts over a short piece, in bytes, so that the compiler can work on
// sixteen positions at once.
struct TPieceCounts {
    std::uint8_t High = 0, Sequences = 0, SequenceBytes = 0, Continuations = 0, Needed = 0,
                 Malformed = 0, Utf8Words = 0;
};
// Small enough that no count of a piece passes 255: a position adds at most 4.
constexpr std::size_t kPiece = 48;

inline void CountAt(TPieceCounts& n, std::uint8_t a, std::uint8_t b1, std::uint8_t b2,
                    std::uint8_t b3) {
    const std::uint8_t c1 = (b1 & 0xC0) == 0x80;
    const std::uint8_t c2 = (b2 & 0xC0) == 0x80;
    const std::uint8_t c3 = (b3 & 0xC0) == 0x80;
    const std::uint8_t two = static_cast<std::uint8_t>(a - 0xC2) < 0x1E;
    const std::uint8_t three = static_cast<std::uint8_t>(a - 0xE0) < 0x10;
    const std::uint8_t four = static_cast<std::uint8_t>(a - 0xF0) < 0x05;
    const auto s2 = static_cast<std::uint8_t>(two & c1);
    const auto s3 = static_cast<std::uint8_t>(three & c1 & c2);
    const auto s4 = static_cast<std::uint8_t>(four & c1 & c2 & c3);
    n.Sequences = static_cast<std::uint8_t>(n.Sequences + s2 + s3 + s4);
    n.SequenceBytes = static_cast<std::uint8_t>(n.SequenceBytes + 2 * s2 + 3 * s3 + 4 * s4);
    n.High = static_cast<std::uint8_t>(n.High + (a >> 7));
    // UTF-8 is valid when every lead byte has the continuation bytes it wants (and its second
    // byte is in range), no byte is one UTF-8 never uses, and there are no more continuation
    // bytes than the lead bytes want: then none is left over.
    n.Continuations = static_cast<std::uint8_t>(n.Continuations + ((a & 0xC0) == 0x80));
    n.Needed = static_cast<std::uint8_t>(n.Needed + two + 2 * three + 3 * four);
    const bool never = a == 0xC0 || a == 0xC1 || a >= 0xF5;
    const bool shortLead = (two & !c1) | (three & !(c1 & c2)) | (four & !(c1 & c2 & c3));
    const bool range = (a == 0xE0 && b1 < 0xA0) || (a == 0xED && b1 > 0x9F) ||
                       (a == 0xF0 && b1 < 0x90) || (a == 0xF4 && b1 > 0x8F);
    n.Malformed = static_cast<std::uint8_t>(n.Malformed | never | shortLead | range);
    // Cyrillic letters in UTF-8 are D0 or D1 and a continuation byte; two in a row hardly ever
    // happen by chance in a single-byte text.
    const std::uint8_t cyrillic = static_cast<std::uint8_t>(a - 0xD0) < 2;
    const std::uint8_t nextCyrillic = static_cast<std::uint8_t>(b2 - 0xD0) < 2;
    n.Utf8Words = static_cast<std::uint8_t>(n.Utf8Words + (cyrillic & c1 & nextCyrillic & c3));
}

} // namespace

std::size_t TByteCounts::Add(std::string_view bytes, bool last) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t size = bytes.size();
    // A position is counted with the three bytes after it; the last three wait for the next
    // block unless this is the last one.
    const std::size_t taken = last ? size : size - std::min<std::size_t>(size, 3);
    const std::size_t whole = std::min(taken, size - std::min<std::size_t>(size, 3));
    auto add = [this](const TPieceCounts& n) {
        High += n.High;
        Sequences += n.Sequences;
        SequenceBytes += n.SequenceBytes;
        Continuations += n.Continuations;
        Needed += n.Needed;
        Malformed += n.Malformed;
        Utf8Words += n.Utf8Words;
    };
    std::size_t i = 0;
    for (; i + kPiece <= whole; i += kPiece) {
        TPieceCounts n;
        for (std::size_t j = i; j < i + kPiece; ++j) {
            CountAt(n, b[j], b[j + 1], b[j + 2], b[j + 3]);
        }
        add(n);
    }
    TPieceCounts n;
    for (; i < taken; ++i) {
        CountAt(n, b[i], i + 1 < size ? b[i + 1] : 0, i + 2 < size ? b[i + 2] : 0,
                i + 3 < size ? b[i + 3] : 0);
    }
    add(n);
    return taken;
}

bool MostlyUtf8(const TByteCounts& counts) {
    return counts.Sequences > counts.High - counts.SequenceBytes;
}

namespace {

// How often each letter of Russian text occurs, per ten thousand letters, а to я with ё after е.
constexpr double kLetterFrequency[33] = {801, 159, 454, 170, 298,  845, 4,   94,  165, 735, 121,
                                         349, 440, 321, 670, 1097, 281, 473, 547, 626, 262, 26,
                                         97,  48,  144, 73,  36,   4,   190, 174, 32,  64,  201};

// A single-byte character set's letters: for each byte 0x80-0xFF, its Russian letter (0-32, in
// the order of kLetterFrequency) plus 64 when it is a capital, or -1 when it is no Russian letter.
struct TCyrillicSet {
    const char* Name;
    std::array<int, 128> Letter;
};

// The letters а-я less ё, as indexes into kLetterFrequency: in alphabetical order, and in the
// order KOI8-R gives them (юабцдефгхийклмнопярстужвьызшэщчъ).
constexpr int kAlphabet[32] = {0,  1,  2,  3,  4,  5,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                               17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
constexpr int kKoi8Order[32] = {31, 0,  1,  23, 4,  5,  21, 3, 22, 9,  10, 11, 12, 13, 14, 15,
                                16, 32, 17, 18, 19, 20, 7,  2, 29, 28, 8,  25, 30, 26, 24, 27};

// capitals and smalls: where А and а are; smallsSecond: where р is when the small letters are
// split in two runs of 16 (CP866), else -1.
TCyrillicSet MakeSet(const char* name, int capitals, int smalls, int smallsSecond, int yo,
                     int capitalYo, const int* order = kAlphabet) {
    TCyrillicSet set{name, {}};
    set.Letter.fill(-1);
    for (int i = 0; i < 32; ++i) {
        set.Letter[static_cast<std::size_t>(capitals + i - 0x80)] = order[i] + 64;
        const int small = i < 16 || smallsSecond < 0 ? smalls + i : smallsSecond + i - 16;
        set.Letter[static_cast<std::size_t>(small - 0x80)] = order[i];
    }
    set.Letter[static_cast<std::size_t>(yo - 0x80)] = 6;
    set.Letter[static_cast<std::size_t>(capitalYo - 0x80)] = 6 + 64;
    return set;
}

const TCyrillicSet kCyrillicSets[] = {
    MakeSet("cp1251", 0xC0, 0xE0, -1, 0xB8, 0xA8),
    MakeSet("cp866", 0x80, 0xA0, 0xE0, 0xF1, 0xF0),
    MakeSet("koi8r", 0xE0, 0xC0, -1, 0xA3, 0xB3, kKoi8Order),
    MakeSet("iso-8859-5", 0xB0, 0xD0, -1, 0xF1, 0xA1),
};

// Punctuation that Russian text in CP1251 holds: « » — – … „ “ ” № and the no-break space.
bool IsCp1251Punctuation(unsigned byte) {
    return byte == 0xAB || byte == 0xBB || byte == 0x97 || byte == 0x96 || byte == 0x85 ||
           byte == 0x84 || byte == 0x93 || byte == 0x94 || byte == 0xB9 || byte == 0xA0;
}

// Per set and byte 0x80-0xFF: the byte's weight in a reading's score, and its letter case.
struct TWeights {
    std::array<std::array<double, 128>, TCyrillicScan::kSets> Weight{};
    std::array<std::array<bool, 128>, TCyrillicScan::kSets> Small{}, Capital{};

    TWeights() {
        for (std::size_t set = 0; set < TCyrillicScan::kSets; ++set) {
            for (unsigned b = 0; b < 128; ++b) {
                const int letter = kCyrillicSets[set].Letter[b];
                if (letter >= 0) {
                    Weight[set][b] = std::log(kLetterFrequency[letter & 63] / 10000.0);
                    Small[set][b] = letter < 64;
                    Capital[set][b] = letter >= 64;
                } else if (set == 0 && IsCp1251Punctuation(b + 0x80)) {
                    Weight[set][b] = std::log(0.003);
                } else {
                    Weight[set][b] = std::log(0.0001);
                }
            }
        }
    }
};
const TWeights kWeights;
const double kCapitalAfterSmall = std::log(0.001);

// A line votes when it has this many letters and favours one reading by this much (in the log
// of the likelihood ratio); the whole text must favour its reading by kMargin.
constexpr std::uint64_t kVoteLetters = 8;
constexpr double kVoteMargin = 6;
constexpr std::uint64_t kMinLetters = 6;
constexpr double kMargin = 12;

bool IsLatin(unsigned char c) {
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}

// The best and the second best of scores.
std::pair<std::size_t, std::size_t>
BestTwo(const std::array<double, TCyrillicScan::kSets>& scores) {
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

} // namespace

void TCyrillicScan::Add(std::string_view bytes) {
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            const unsigned b = byte - 0x80U;
            for (std::size_t set = 0; set < kSets; ++set) {
                FLineScore[set] += kWeights.Weight[set][b];
                FLineLetters[set] += kWeights.Small[set][b] || kWeights.Capital[set][b];
                if (FLast >= 0x80 && kWeights.Capital[set][b] &&
                    kWeights.Small[set][FLast - 0x80U]) {
                    FLineScore[set] += kCapitalAfterSmall;
                }
            }
            BesideLatin += IsLatin(FLast);
        } else {
            if (FLast >= 0x80 && IsLatin(byte)) {
                ++BesideLatin;
            }
            if (byte == '\n' || byte == '\r') {
                EndLine();
            }
        }
        FLast = byte;
    }
}

void TCyrillicScan::Finish() {
    EndLine();
}

void TCyrillicScan::EndLine() {
    const auto [best, second] = BestTwo(FLineScore);
    if (FLineLetters[best] >= kVoteLetters &&
        FLineScore[best] - FLineScore[second] >= kVoteMargin) {
        ++Votes[best];
    }
    for (std::size_t set = 0; set < kSets; ++set) {
        Score[set] += FLineScore[set];
        Letters[set] += FLineLetters[set];
    }
    FLineScore.fill(0);
    FLineLetters.fill(0);
}

const char* DecideCharset(const TCyrillicScan& scan, std::string& why) {
    const auto [best, second] = BestTwo(scan.Score);
    const char* name = kCyrillicSets[best].Name;
    if (scan.Letters[best] < kMinLetters) {
        why = "too few letters to tell CP1251, CP866 and KOI8-R apart";
        return nullptr;
    }
    // Russian words stand apart from Latin letters; Latin-1 text with a few accents does not.
    if (scan.BesideLatin * 8 > scan.Letters[best]) {
        why = "its letters do not read as Russian text in CP1251, CP866 or KOI8-R";
        return nullptr;
    }
    if (best == TCyrillicScan::kSets - 1) {
        why = "it looks like ISO-8859-5, which the servers do not have";
        return nullptr;
    }
    if (scan.Score[best] - scan.Score[second] < kMargin) {
        why = std::string("it reads almost as well in ") + name + " as in " +
              kCyrillicSets[second].Name;
        return nullptr;
    }
    for (std::size_t set = 0; set < TCyrillicScan::kSets; ++set) {
        if (set != best && scan.Votes[set] > 0) {
            why = std::string("some lines read as ") + name + ", others as " +
                  kCyrillicSets[set].Name + " (mixed encodings?)";
            return nullptr;
        }
    }
    return name;
}

} // namespace quenlo
