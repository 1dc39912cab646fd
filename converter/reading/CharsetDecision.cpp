#include "reading/CharsetDecision.h"

#include <cmath>

namespace quenlo {

namespace {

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

} // namespace

bool MostlyUtf8(const TByteCounts& counts) {
    return counts.Sequences > counts.High - counts.SequenceBytes;
}

TCyrillicVerdict DecideCharset(const TCyrillicTally& tally) {
    const auto [best, second] = BestTwo(tally.Score);
    const char* name = CyrillicSetName(best, tally);
    TCyrillicVerdict verdict;
    if (tally.Letters[best] < kMinLetters) {
        verdict.Why = "too few letters to tell CP1251, CP866, KOI8-R and KOI8-U apart";
        return verdict;
    }
    // Russian words stand apart from Latin letters; Latin-1 text with a few accents does not.
    if (tally.BesideLatin * 8 > tally.Letters[best] ||
        !ReadsWell(tally.Score[best], tally.Letters[best])) {
        verdict.Why = "its letters do not read as Russian, Ukrainian or Belarusian words in "
                      "CP1251, CP866, KOI8-R or KOI8-U";
        return verdict;
    }
    if (best == TCyrillicTally::kIso88595) {
        verdict.Why = "it looks like ISO-8859-5, which the servers do not have";
        return verdict;
    }
    if (tally.Score[best] - tally.Score[second] < kMargin) {
        verdict.Why = std::string("it reads almost as well in ") + CyrillicSetName(second, tally) +
                      " as in " + name;
        return verdict;
    }
    for (std::size_t set = 0; set < TCyrillicTally::kSets; ++set) {
        if (set != best && tally.Votes[set] > 0) {
            verdict.Most = name;
            verdict.Other = CyrillicSetName(set, tally);
            verdict.OtherOffset = tally.FirstVote[set];
            return verdict;
        }
    }
    verdict.Name = name;
    return verdict;
}

const char* SingleByteWords(const TCyrillicTally& tally) {
    for (std::size_t set = 0; set < TCyrillicTally::kSets; ++set) {
        if (tally.WordLetters[set] > 0 && tally.WordLetters[set] * 2 >= tally.High) {
            return CyrillicSetName(set, tally);
        }
    }
    return nullptr;
}

} // namespace quenlo
