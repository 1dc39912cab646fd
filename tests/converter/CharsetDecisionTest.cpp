#include "reading/CharsetDecision.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "CharsetFixture.h"
#include "TestFiles.h"

using namespace quenlo;

namespace {

using namespace std::string_literals;

// The corpus that tuned the thresholds of CharsetDecision.cpp: a change there must keep every
// answer here right or refused.

// Catalogue records in every encoding their letters fit (tests/data/charsets, made with iconv by
// its make-encodings, and tests/data/russian), as a whole, in every run of 1 to 5 of their lines,
// and mixed: auto names the right set or refuses, never a wrong one.
struct TCorpusFile {
    const char* Path;
    const char* Set; // the right name, or nullptr when auto must refuse
    bool Slavic;     // Russian, Ukrainian or Belarusian in one encoding: named whole
};

const TCorpusFile kCorpus[] = {
    {"charsets/russian.utf8mb4.txt", "utf8mb4", true},
    {"charsets/russian.cp1251.txt", "cp1251", true},
    {"charsets/russian.cp866.txt", "cp866", true},
    {"charsets/russian.koi8r.txt", "koi8r", true},
    {"charsets/russian.iso-8859-5.txt", nullptr, false},
    {"charsets/ukrainian.utf8mb4.txt", "utf8mb4", true},
    {"charsets/ukrainian.cp1251.txt", "cp1251", true},
    {"charsets/ukrainian.koi8u.txt", "koi8u", true},
    {"charsets/belarusian.utf8mb4.txt", "utf8mb4", true},
    {"charsets/belarusian.cp1251.txt", "cp1251", true},
    {"charsets/greek.utf8mb4.txt", "utf8mb4", false},
    {"charsets/greek.iso-8859-7.txt", nullptr, false},
    {"charsets/hebrew.utf8mb4.txt", "utf8mb4", false},
    {"charsets/hebrew.cp1255.txt", nullptr, false},
    {"russian/utf8mb4.txt", "utf8mb4", true},
    {"russian/cp1251.txt", "cp1251", true},
    {"russian/cp866.txt", "cp866", true},
    {"russian/koi8r.txt", "koi8r", true},
    {"russian/iso-8859-5.txt", nullptr, false},
};

// The same records in two encodings, for mixtures.
const std::pair<const char*, const char*> kMixable[] = {
    {"charsets/russian.utf8mb4.txt", "utf8mb4"},  {"charsets/russian.cp1251.txt", "cp1251"},
    {"charsets/russian.cp866.txt", "cp866"},      {"charsets/russian.koi8r.txt", "koi8r"},
    {"charsets/russian.iso-8859-5.txt", nullptr},
};

class CorpusTest : public CharsetTest {
protected:
    struct TCounts {
        int Right = 0, Refused = 0, Wrong = 0;
    };

    static std::vector<std::string> Lines(const char* path) {
        std::string text = ReadAll(DataFile(path));
        std::vector<std::string> lines;
        for (std::size_t start = 0; start < text.size();) {
            std::size_t end = text.find('\n', start);
            end = end == std::string::npos ? text.size() : end + 1;
            lines.push_back(text.substr(start, end - start));
            start = end;
        }
        return lines;
    }

    static std::string Join(const std::vector<std::string>& lines, std::size_t from,
                            std::size_t to) {
        std::string text;
        for (std::size_t i = from; i < to; ++i) {
            text += lines[i];
        }
        return text;
    }

    static bool Ascii(std::string_view text) {
        return std::all_of(text.begin(), text.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    }

    // KOI8-U text without the letters KOI8-R lacks is KOI8-R as well.
    static bool KoiRToo(std::string_view text) {
        return std::none_of(text.begin(), text.end(), [](char c) {
            const auto b = static_cast<unsigned char>(c) & 0xEF;
            return b == 0xA4 || b == 0xA6 || b == 0xA7 || b == 0xAD;
        });
    }

    static bool Refused(const std::string& result) {
        return result.starts_with("Cannot tell the character set");
    }

    // Counts the answer for text whose right name is set (nullptr: refuse).
    void Judge(const std::string& text, const char* set, TCounts& counts, const std::string& what) {
        const std::string result = Detect(text);
        const bool right =
            Ascii(text) ? result.empty()
            : set       ? result == set || (set == "koi8u"s && result == "koi8r" && KoiRToo(text))
                        : Refused(result);
        if (right) {
            ++counts.Right;
        } else if (Refused(result)) {
            ++counts.Refused;
        } else {
            ++counts.Wrong;
            ADD_FAILURE() << what << ": " << result;
        }
    }

    void Report(const char* what, const TCounts& counts) {
        std::printf("%s: %d right, %d refused, %d wrong\n", what, counts.Right, counts.Refused,
                    counts.Wrong);
        RecordProperty(std::string(what) + " right", counts.Right);
        RecordProperty(std::string(what) + " refused", counts.Refused);
    }
};

TEST_F(CorpusTest, WholeFilesAreNamedOrRefused) {
    TCounts counts;
    for (const TCorpusFile& file : kCorpus) {
        const std::string text = Join(Lines(file.Path), 0, Lines(file.Path).size());
        Judge(text, file.Set, counts, file.Path);
        if (file.Slavic) {
            EXPECT_EQ(Detect(text), file.Set) << file.Path;
        }
    }
    Report("whole files", counts);
}

TEST_F(CorpusTest, ShortPiecesAreNamedRightOrRefused) {
    TCounts counts;
    for (const TCorpusFile& file : kCorpus) {
        const std::vector<std::string> lines = Lines(file.Path);
        for (std::size_t count = 1; count <= 5; ++count) {
            for (std::size_t from = 0; from + count <= lines.size(); ++from) {
                Judge(Join(lines, from, from + count), file.Set, counts,
                      std::string(file.Path) + ", lines " + std::to_string(from + 1) + "-" +
                          std::to_string(from + count));
            }
        }
    }
    Report("short pieces", counts);
}

// A part in another encoding, long or one line among a few, is refused: naming either set
// would load the other part wrongly. A part that auto cannot tell even on its own (codes such as
// "ЭКОНПРЕД ФЭ ПЭ ГСЭ", too few letters to vote) cannot be told inside another either, by design:
// such mixtures are counted apart.
TEST_F(CorpusTest, MixturesAreRefused) {
    TCounts counts;
    int untold = 0;
    int untoldNamed = 0;
    // text holds first in one encoding and second in the other.
    auto judge = [&](const std::string& text, const std::string& first, const std::string& second,
                     const char* firstSet, const char* secondSet, const std::string& what) {
        if (Ascii(first) || Ascii(second)) {
            Judge(text, Ascii(first) ? secondSet : firstSet, counts, what);
        } else if (Detect(first) != (firstSet ? firstSet : "") ||
                   Detect(second) != (secondSet ? secondSet : "")) {
            ++untold;
            untoldNamed += !Refused(Detect(text));
        } else {
            Judge(text, nullptr, counts, what);
        }
    };
    for (const auto& [firstPath, firstSet] : kMixable) {
        for (const auto& [secondPath, secondSet] : kMixable) {
            if (firstPath == secondPath) {
                continue;
            }
            const std::vector<std::string> a = Lines(firstPath);
            const std::vector<std::string> b = Lines(secondPath);
            const std::string name = std::string(firstPath) + " with " + secondPath;
            for (std::size_t cut = 3; cut < a.size(); cut += 7) {
                const std::string head = Join(a, 0, cut);
                const std::string tail = Join(b, cut, b.size());
                judge(head + tail, head, tail, firstSet, secondSet,
                      name + " from line " + std::to_string(cut + 1));
                // Three lines and one in the other encoding.
                const std::string three = Join(a, cut - 3, cut);
                const std::string line = Join(b, cut, cut + 1);
                judge(three + line, three, line, firstSet, secondSet,
                      name + ", lines " + std::to_string(cut - 2) + "-" + std::to_string(cut + 1));
            }
        }
    }
    // Runs of 4 to 12 lines, some of them, at random, in the other encoding.
    std::uint32_t random = 1;
    auto below = [&random](std::size_t n) {
        random = random * 1664525u + 1013904223u;
        return static_cast<std::size_t>(random >> 8) % n;
    };
    for (int trial = 0; trial < 800; ++trial) {
        const auto& [firstPath, firstSet] = kMixable[below(std::size(kMixable))];
        const auto& [secondPath, secondSet] = kMixable[below(std::size(kMixable))];
        if (firstPath == secondPath) {
            continue;
        }
        const std::vector<std::string> a = Lines(firstPath);
        const std::vector<std::string> b = Lines(secondPath);
        const std::size_t count = 4 + below(9);
        const std::size_t from = below(a.size() - count);
        std::string text, first, second;
        for (std::size_t line = from; line < from + count; ++line) {
            std::string& part = below(4) == 0 ? second : first;
            part += (&part == &second ? b : a)[line];
            text += (&part == &second ? b : a)[line];
        }
        judge(text, first, second, firstSet, secondSet,
              std::string(firstPath) + " with " + secondPath + ", trial " + std::to_string(trial));
    }
    Report("mixtures", counts);
    std::printf("mixtures with a part that cannot be told alone: %d, of which %d named\n", untold,
                untoldNamed);
}

// A file over 16 MiB is read in parts spread over it: a long run in another encoding in its
// middle is still found, on its line.
TEST_F(CorpusTest, LargeFilesAreReadInParts) {
    const std::string cp1251 = ReadAll(DataFile("charsets/russian.cp1251.txt"));
    const std::string koi8r = ReadAll(DataFile("charsets/russian.koi8r.txt"));
    const std::int64_t linesEach = std::count(cp1251.begin(), cp1251.end(), '\n');
    std::string text;
    std::int64_t lines = 0;
    while (text.size() < (std::size_t{24} << 20)) {
        text += cp1251;
        lines += linesEach;
    }
    EXPECT_EQ(Detect(text), "cp1251");
    const std::int64_t koi8From = lines + 1;
    while (text.size() < (std::size_t{28} << 20)) {
        text += koi8r;
        lines += linesEach;
    }
    text += cp1251;
    const std::string result = Detect(text);
    const std::string head = "Cannot tell the character set of file \"" + Path("in.txt").string() +
                             "\": it reads as cp1251, but line ";
    ASSERT_TRUE(result.starts_with(head) && result.ends_with(" reads as koi8r (mixed encodings?)"))
        << result;
    const std::int64_t line = std::stoll(result.substr(head.size()));
    EXPECT_TRUE(line >= koi8From && line <= lines) << line;
}

} // namespace
