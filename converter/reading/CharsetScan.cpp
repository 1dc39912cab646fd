#include "reading/CharsetScan.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "base/Utf8.h"
#include "platform/VectorSteps.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QUENLO_X86_SIMD 1
#endif

namespace quenlo {

namespace {

using TByte = unsigned char;

#if defined(QUENLO_X86_SIMD)
// p past the sixteen-byte runs of ASCII and whole two-byte sequences, up to the first byte that
// is neither (or a sequence that a run cuts); seen notes what the runs held.
const TByte* SkipRunsSSE2(const TByte* p, const TByte* end, TUtf8Seen& seen) {
    const __m128i c0 = _mm_set1_epi8(static_cast<char>(0xC0));
    const __m128i e0 = _mm_set1_epi8(static_cast<char>(0xE0));
    const __m128i fe = _mm_set1_epi8(static_cast<char>(0xFE));
    const __m128i x80 = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i d0 = _mm_set1_epi8(static_cast<char>(0xD0));
    auto mask = [](__m128i bytes) { return static_cast<unsigned>(_mm_movemask_epi8(bytes)); };
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned high = mask(v);
        if (high == 0) {
            p += 16;
            continue;
        }
        seen.NonAscii = true;
        const unsigned next = mask(_mm_cmpeq_epi8(_mm_and_si128(v, c0), x80));
        // Lead bytes of two-byte sequences: C2-DF, that is C0-DF less C0 and C1.
        const unsigned lead = mask(_mm_cmpeq_epi8(_mm_and_si128(v, e0), c0)) &
                              ~mask(_mm_cmpeq_epi8(_mm_and_si128(v, fe), c0));
        const unsigned other = high & ~next & ~lead;
        const unsigned stray = next & ~(lead << 1);
        const unsigned alone = lead & ~(next >> 1); // a lead byte at the end is cut, too
        const unsigned stop = other | stray | alone;
        const unsigned whole = stop == 0 ? 0xFFFF : (1u << std::countr_zero(stop)) - 1;
        // Two Cyrillic letters (D0 or D1 and a continuation byte) in a row.
        const unsigned cyrillic = mask(_mm_cmpeq_epi8(_mm_and_si128(v, fe), d0));
        seen.CyrillicWord = seen.CyrillicWord || (cyrillic & (cyrillic >> 2) & (whole >> 3)) != 0;
        // A sequence the run cuts at its end goes on in the next run.
        if (stop == 0x8000 && (lead & 0x8000) != 0 && end - p > 16 && (p[16] & 0xC0) == 0x80) {
            p += 17;
            continue;
        }
        if (stop != 0) {
            return p + std::countr_zero(stop);
        }
        p += 16;
    }
    return p;
}

// The same, thirty-two bytes at a time.
__attribute__((target("avx2"))) const TByte* SkipRunsAVX2(const TByte* p, const TByte* end,
                                                          TUtf8Seen& seen) {
    const __m256i c0 = _mm256_set1_epi8(static_cast<char>(0xC0));
    const __m256i e0 = _mm256_set1_epi8(static_cast<char>(0xE0));
    const __m256i fe = _mm256_set1_epi8(static_cast<char>(0xFE));
    const __m256i x80 = _mm256_set1_epi8(static_cast<char>(0x80));
    const __m256i d0 = _mm256_set1_epi8(static_cast<char>(0xD0));
    auto mask = [](__m256i bytes) __attribute__((target("avx2"))) {
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes));
    };
    while (end - p >= 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const std::uint32_t high = mask(v);
        if (high == 0) {
            p += 32;
            continue;
        }
        seen.NonAscii = true;
        const std::uint32_t next = mask(_mm256_cmpeq_epi8(_mm256_and_si256(v, c0), x80));
        const std::uint32_t lead = mask(_mm256_cmpeq_epi8(_mm256_and_si256(v, e0), c0)) &
                                   ~mask(_mm256_cmpeq_epi8(_mm256_and_si256(v, fe), c0));
        const std::uint32_t other = high & ~next & ~lead;
        const std::uint32_t stray = next & ~(lead << 1);
        const std::uint32_t alone = lead & ~(next >> 1);
        const std::uint32_t stop = other | stray | alone;
        const std::uint32_t whole =
            stop == 0 ? 0xFFFFFFFFu : (std::uint32_t{1} << std::countr_zero(stop)) - 1;
        const std::uint32_t cyrillic = mask(_mm256_cmpeq_epi8(_mm256_and_si256(v, fe), d0));
        seen.CyrillicWord = seen.CyrillicWord || (cyrillic & (cyrillic >> 2) & (whole >> 3)) != 0;
        if (stop == 0x80000000u && (lead & 0x80000000u) != 0 && end - p > 32 &&
            (p[32] & 0xC0) == 0x80) {
            p += 33;
            continue;
        }
        if (stop != 0) {
            return p + std::countr_zero(stop);
        }
        p += 32;
    }
    return p;
}
#endif

// p past the bytes below 0x80 and the two-byte sequences, at the first other byte or at end:
// these are most of a text, even a Russian one, whose letters are two-byte sequences.
const TByte* SkipAsciiAndPairs(const TByte* p, const TByte* end, TUtf8Seen& seen) {
    for (;;) {
#if defined(QUENLO_X86_SIMD)
        if (kVectorSteps == TVectorSteps::AVX2) {
            p = SkipRunsAVX2(p, end, seen);
        }
        if (kVectorSteps != TVectorSteps::Plain) {
            p = SkipRunsSSE2(p, end, seen);
        }
#endif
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
        seen.NonAscii = true;
        // A lead byte 0xC2-0xDF and one continuation byte.
        bool cyrillic = false;
        while (end - p >= 2 && static_cast<unsigned>(p[0] - 0xC2) < 0x1E && (p[1] & 0xC0) == 0x80) {
            const bool letter = (p[0] & 0xFE) == 0xD0;
            seen.CyrillicWord = seen.CyrillicWord || (cyrillic && letter);
            cyrillic = letter;
            p += 2;
        }
        if (p == end || *p >= 0x80) {
            return p;
        }
    }
}

} // namespace

std::size_t TUtf8Scan::Add(std::string_view bytes, bool last) {
    const auto* begin = reinterpret_cast<const TByte*>(bytes.data());
    const auto* end = begin + bytes.size();
    const auto* p = begin;
    while (FValid) {
        p = SkipAsciiAndPairs(p, end, FSeen);
        if (p == end) {
            break;
        }
        const TUtf8Sequence sequence = ReadUtf8(p, end);
        if (sequence.Read == TUtf8Sequence::TRead::Cut && !last) {
            break; // the sequence goes on in the next block
        }
        if (sequence.Read != TUtf8Sequence::TRead::Whole) {
            FValid = false;
            FFirstError = FOffset + static_cast<std::uint64_t>(p - begin);
            p = end;
            break;
        }
        p += sequence.Size;
    }
    const auto taken = static_cast<std::size_t>(p - begin);
    FOffset += taken;
    return taken;
}

namespace {

// The counts of TByteCounts over a short piece, in bytes, so that the compiler can work on
// sixteen positions at once.
struct TPieceCounts {
    std::uint8_t High = 0, Sequences = 0, SequenceBytes = 0, Utf8Words = 0;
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
constexpr std::size_t kKoi8 = 2;
constexpr std::size_t kIso88595 = 3;
const TCyrillicSet kCyrillicSets[TCyrillicScan::kSets] = {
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
// The whole text: at least this many letters, read well on average (per letter) and favouring
// its reading by kMargin. Text in another alphabet can read well by chance in a few letters, so a
// short text must read better: kPlausibleText raised by kSpread over the root of its letters.
constexpr std::uint64_t kMinLetters = 8;
constexpr double kPlausibleText = -4.0;
constexpr double kSpread = 2.5;
constexpr double kMargin = 12;

bool ReadsWell(double score, std::uint64_t letters) {
    const auto n = static_cast<double>(letters);
    return score / n >= kPlausibleText + kSpread / std::sqrt(n);
}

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
            BesideLatin += IsLatin(FLast);
        } else if (FInWord) {
            for (std::size_t set = 0; set < kSets; ++set) {
                EndWord(set);
            }
            EndRun();
            FInWord = false;
            BesideLatin += IsLatin(byte);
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
    ++High;
    if (++FRun == 1) {
        FRunFirst = byte;
    } else if (FRun == 2) {
        FRunUtf8Letter = (FRunFirst & 0xFE) == 0xD0 && (byte & 0xC0) == 0x80;
    }
    UkrainianKoi8 += IsUkrainianKoi8(byte);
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
        WordLetters[set] += word.Letters;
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
    Utf8Letters += FRun == 2 && FRunUtf8Letter;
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
        if (Votes[best]++ == 0) {
            FirstVote[best] = FLineStart;
        }
    }
    for (std::size_t set = 0; set < kSets; ++set) {
        Score[set] += FLineScore[set];
        Letters[set] += FLineLetters[set];
    }
    FLineScore.fill(0);
    FLineLetters.fill(0);
    FLineStart = next;
}

namespace {

const char* NameOf(std::size_t set, const TCyrillicScan& scan) {
    if (set == kKoi8) {
        return scan.UkrainianKoi8 > 0 ? "koi8u" : "koi8r";
    }
    return kCyrillicSets[set].Name;
}

} // namespace

TCyrillicVerdict DecideCharset(const TCyrillicScan& scan) {
    const auto [best, second] = BestTwo(scan.Score);
    const char* name = NameOf(best, scan);
    TCyrillicVerdict verdict;
    if (scan.Letters[best] < kMinLetters) {
        verdict.Why = "too few letters to tell CP1251, CP866, KOI8-R and KOI8-U apart";
        return verdict;
    }
    // Russian words stand apart from Latin letters; Latin-1 text with a few accents does not.
    if (scan.BesideLatin * 8 > scan.Letters[best] ||
        !ReadsWell(scan.Score[best], scan.Letters[best])) {
        verdict.Why = "its letters do not read as Russian, Ukrainian or Belarusian words in "
                      "CP1251, CP866, KOI8-R or KOI8-U";
        return verdict;
    }
    if (best == kIso88595) {
        verdict.Why = "it looks like ISO-8859-5, which the servers do not have";
        return verdict;
    }
    if (scan.Score[best] - scan.Score[second] < kMargin) {
        verdict.Why =
            std::string("it reads almost as well in ") + NameOf(second, scan) + " as in " + name;
        return verdict;
    }
    for (std::size_t set = 0; set < TCyrillicScan::kSets; ++set) {
        if (set != best && scan.Votes[set] > 0) {
            verdict.Most = name;
            verdict.Other = NameOf(set, scan);
            verdict.OtherOffset = scan.FirstVote[set];
            return verdict;
        }
    }
    verdict.Name = name;
    return verdict;
}

const char* SingleByteWords(const TCyrillicScan& scan) {
    for (std::size_t set = 0; set < TCyrillicScan::kSets; ++set) {
        if (scan.WordLetters[set] > 0 && scan.WordLetters[set] * 2 >= scan.High) {
            return NameOf(set, scan);
        }
    }
    return nullptr;
}

} // namespace quenlo
