#include "quenlo/Charset.h"

#include <algorithm>

#include "TestFiles.h"
#include "quenlo/DQuenlo.h"
#include "reading/CharsetScan.h"

using namespace quenlo;

namespace {

using namespace std::string_literals;

// The samples are one export saved by a Windows program (CP1251) and by a DOS one (CP866).
std::string DataFile(const char* name) {
    return std::string(QUENLO_TEST_DATA) + "/" + name;
}

// Scans a text handed over in pieces of the given size, as a file is read in blocks: the bytes
// a scan hands back go again in front of the next piece. A UTF-8 scan ends at its first error.
template <class TScan> TScan ScanInPieces(std::string_view text, std::size_t piece) {
    TScan scan;
    std::string pending;
    for (std::size_t at = 0; at < text.size() || !pending.empty();) {
        std::size_t size = std::min(piece, text.size() - at);
        pending += text.substr(at, size);
        at += size;
        bool last = at == text.size();
        pending.erase(0, scan.Add(pending, last));
        if constexpr (requires { scan.Valid(); }) {
            if (!scan.Valid()) {
                break;
            }
        }
        if (last && !pending.empty()) {
            ADD_FAILURE() << "the last piece left bytes behind";
            break;
        }
    }
    return scan;
}

TByteCounts CountInPieces(std::string_view text, std::size_t piece) {
    return ScanInPieces<TByteCounts>(text, piece);
}

bool Utf8(std::string_view text) {
    return ScanInPieces<TUtf8Scan>(text, text.size() + 1).Valid();
}

class CharsetTest : public TempDirTest {
protected:
    // The detected name, or the error's text.
    std::string Detect(std::string_view bytes) {
        try {
            return DetectCharset(Write("in.txt", bytes));
        } catch (const EQuenloError& error) {
            return error.what();
        }
    }
};

TEST_F(CharsetTest, SamplesAreToldApart) {
    EXPECT_EQ(DetectCharset(DataFile("charset-cp1251.txt")), "cp1251");
    EXPECT_EQ(DetectCharset(DataFile("charset-cp866.txt")), "cp866");
}

struct DetectCase {
    const char* Name;
    std::string Bytes;
    std::string Expected;
};

class DetectTest : public CharsetTest, public ::testing::WithParamInterface<DetectCase> {};

TEST_P(DetectTest, NamesTheCharacterSet) {
    EXPECT_EQ(Detect(GetParam().Bytes), GetParam().Expected);
}

// "Пушкин, Александр Сергеевич" in each encoding.
const std::string kUtf8Name =
    "\xD0\x9F\xD1\x83\xD1\x88\xD0\xBA\xD0\xB8\xD0\xBD, "
    "\xD0\x90\xD0\xBB\xD0\xB5\xD0\xBA\xD1\x81\xD0\xB0\xD0\xBD\xD0\xB4\xD1\x80 "
    "\xD0\xA1\xD0\xB5\xD1\x80\xD0\xB3\xD0\xB5\xD0\xB5\xD0\xB2\xD0\xB8\xD1\x87";
const std::string kCp1251Name = "\xCF\xF3\xF8\xEA\xE8\xED, \xC0\xEB\xE5\xEA\xF1\xE0\xED\xE4\xF0 "
                                "\xD1\xE5\xF0\xE3\xE5\xE5\xE2\xE8\xF7";
const std::string kCp866Name = "\x8F\xE3\xE8\xAA\xA8\xAD, \x80\xAB\xA5\xAA\xE1\xA0\xAD\xA4\xE0 "
                               "\x91\xA5\xE0\xA3\xA5\xA5\xA2\xA8\xE7";

INSTANTIATE_TEST_SUITE_P(
    Texts, DetectTest,
    ::testing::Values(DetectCase{"empty file needs no line", "", ""},
                      DetectCase{"ASCII needs no line", "1 a='O\\'Brien'\r\n*****\r\n", ""},
                      DetectCase{"Russian UTF-8", "1 a='" + kUtf8Name + "'\n", "utf8mb4"},
                      DetectCase{"four-byte UTF-8 needs utf8mb4", "1 a='\xF0\x9F\x93\x9A'\n",
                                 "utf8mb4"},
                      DetectCase{"short CP1251 text", "1 a='" + kCp1251Name + "'\n", "cp1251"},
                      DetectCase{"short CP866 text", "1 a='" + kCp866Name + "'\n", "cp866"},
                      DetectCase{"bytes after a NUL are not text",
                                 "1 a='" + kUtf8Name + "'\n\0"s + kCp1251Name, "utf8mb4"},
                      DetectCase{"ASCII before a NUL", "1 a=1\n\0"s + kCp866Name, ""}),
    CaseName{});

TEST_F(CharsetTest, RefusesToGuessFromTooFewLetters) {
    std::string path = Path("in.txt").string();
    EXPECT_EQ(Detect("1 a='\xA9 2024'\n"),
              "Cannot tell the character set of file \"" + path +
                  "\": too few letters to tell CP1251, CP866, KOI8-R and KOI8-U apart");
    // As many letters read as CP1251 as read as CP866: no reading is good enough.
    EXPECT_EQ(Detect("1 a='" + kCp1251Name + " " + kCp866Name + "'\n"),
              "Cannot tell the character set of file \"" + path +
                  "\": its letters do not read as Russian, Ukrainian or Belarusian words in "
                  "CP1251, CP866, KOI8-R or KOI8-U");
}

// Texts that once came out wrong: named right now, or refused with the reason.
TEST_F(CharsetTest, LookalikesAreToldOrRefused) {
    const std::string kCp1251Lines =
        "#200e title_rest='\xC0\xE2\xF2\xEE\xF0\xE5\xF4\xE5\xF0\xE0\xF2 "
        "\xE4\xE8\xF1\xF1\xE5\xF0\xF2\xE0\xF6\xE8\xE8'\n"
        "#993 f993='^A\xEC\xEA\xF4\xF8.^B^A\xEC\xEA\xF4\xF8.^B\xCC\xD4'\n"
        "#200a title='\xDD\xEA\xEE\xED\xEE\xEC\xE8\xEA\xE0 \xEF\xF0\xE5\xE4\xEF\xF0\xE8\xFF\xF2"
        "\xE8\xFF'\n"
        "#210c publisher='\xD4\xE8\xED\xE0\xED\xF1\xFB \xE8 \xF1\xF2\xE0\xF2\xE8\xF1\xF2\xE8\xEA"
        "\xE0'\n";
    const std::string kUkrainianKoi8 =
        "#210a place='\xEB\xC9\xA7\xD7'\n"
        "#210c publisher='\xEE\xC1\xD5\xCB\xCF\xD7\xC1 \xC4\xD5\xCD\xCB\xC1'\n"
        "#700a author='\xE7\xD2\xD5\xDB\xC5\xD7\xD3\xD8\xCB\xC9\xCA, \xED\xC9\xC8\xC1\xCA\xCC\xCF "
        "\xF3\xC5\xD2\xC7\xA6\xCA\xCF\xD7\xC9\xDE'\n";
    const std::string kUtf8Doubt = "it is valid UTF-8, but it has no Cyrillic UTF-8 words, and its "
                                   "non-ASCII bytes read as Cyrillic words in ";
    const std::string kNoWords = "its letters do not read as Russian, Ukrainian or Belarusian "
                                 "words in CP1251, CP866, KOI8-R or KOI8-U";
    const struct {
        const char* Name;
        std::string Bytes;
        std::string Expected; // a name, or the end of the refusal
    } cases[] = {
        {"CP1251 codes and capitals among words", kCp1251Lines, "cp1251"},
        {"CP1251 with a KOI8-R line",
         kCp1251Lines + "#210c publisher='\xD3\xC2\xCF\xD2\xCE\xC9\xCB \xD2\xCF\xCD\xC1\xCE'\n",
         "it reads as cp1251, but line 5 reads as koi8r (mixed encodings?)"},
        {"CP1251 with a UTF-8 letter", kCp1251Lines + "#210a place='\xD0\x9B.'\n",
         "it holds UTF-8 text and text in another encoding (mixed encodings?)"},
        {"Ukrainian in KOI8-U", kUkrainianKoi8, "koi8u"},
        {"CP866 that is valid UTF-8", "#215a volume='\xE2\xAE\xAC 3'\n", kUtf8Doubt + "cp866"},
        {"KOI8-R that is valid UTF-8", "#200a title='\xC5\xA3'\n", kUtf8Doubt + "koi8r"},
        {"CP1251 that is valid UTF-8", "#200a title='\xC5\xA8'\n", kUtf8Doubt + "cp1251"},
        {"Greek capitals",
         "#210c publisher='\xC1\xC8\xC7\xCD\xC1 \xC5\xCA\xC4\xCF\xD3\xC5\xC9\xD3 "
         "\xCA\xC1\xD3\xD4\xC1\xCD\xC9\xD9\xD4\xC7'\n",
         kNoWords},
        {"Hebrew",
         "#210c publisher='\xE9\xF8\xE5\xF9\xEC\xE9\xED \xE4\xE5\xF6\xE0\xFA "
         "\xF1\xF4\xF8\xE9\xED'\n",
         kNoWords},
    };
    const std::string refusal =
        "Cannot tell the character set of file \"" + Path("in.txt").string() + "\": ";
    for (const auto& c : cases) {
        const std::string result = Detect(c.Bytes);
        EXPECT_TRUE(result == c.Expected || result == refusal + c.Expected)
            << c.Name << ": " << result;
    }
}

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

TEST_F(CharsetTest, MixedEncodingsNameTheFirstLineThatIsNotUtf8) {
    std::string utf8Line = "1 a='" + kUtf8Name + " " + kUtf8Name + "'\r\n";
    std::string input = utf8Line + "*****\r" + utf8Line + "2 b='" + kCp1251Name + "'\n" + utf8Line;
    EXPECT_EQ(Detect(input), "Cannot tell the character set of file \"" + Path("in.txt").string() +
                                 "\": it is mostly UTF-8, but line 4 is not (mixed encodings?)");
}

TEST(Utf8Test, MalformedSequencesAreNotUtf8) {
    struct {
        const char* Name;
        std::string Bytes;
        std::size_t Error; // where in Bytes the first error is
    } cases[] = {
        {"lone continuation byte", "ab\x80 ", 2},
        {"lead byte at the end of the text", "ab\xD0", 2},
        {"three-byte lead with one continuation", "\xE2\x80z", 0},
        {"overlong two-byte form", "\xC0\xAF", 0},
        {"overlong three-byte form", "\xE0\x80\xAF", 0},
        {"surrogate", "\xED\xA0\x80", 0},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", 0},
        {"byte UTF-8 never uses", "\xFF", 0},
        {"continuation after a complete sequence", "\xD0\x9F\x83", 2},
    };
    for (const auto& c : cases) {
        std::string text = kUtf8Name + c.Bytes;
        EXPECT_FALSE(Utf8(text)) << c.Name;
        TUtf8Scan scan;
        scan.Add(text, true);
        EXPECT_FALSE(scan.Valid()) << c.Name;
        EXPECT_EQ(scan.FirstError(), kUtf8Name.size() + c.Error) << c.Name;
    }
    // Each fault at every place in a long Cyrillic text, where the scan takes sixteen or
    // thirty-two bytes at a time, is found where it is.
    for (const auto& c : cases) {
        for (std::size_t at = 0; at < 70; ++at) {
            std::string text = std::string(at % 2, 'x');
            for (std::size_t letter = 0; letter < at / 2; ++letter) {
                text += "\xD0\x9F";
            }
            text += " " + c.Bytes + kUtf8Name + kUtf8Name;
            TUtf8Scan scan;
            scan.Add(text, true);
            EXPECT_FALSE(scan.Valid()) << c.Name << " at " << at;
            EXPECT_EQ(scan.FirstError(), at + 1 + c.Error) << c.Name << " at " << at;
        }
    }
    // And valid sequences of every length at every place are valid.
    for (std::size_t at = 0; at < 70; ++at) {
        std::string text = std::string(at % 2, 'x');
        for (std::size_t letter = 0; letter < at / 2; ++letter) {
            text += "\xD0\x9F";
        }
        text += "\xF0\x9F\x93\x9A\xE2\x84\x96\xC2\xA0" + kUtf8Name + kUtf8Name;
        TUtf8Scan scan;
        scan.Add(text, true);
        EXPECT_TRUE(scan.Valid()) << at;
    }
    // The largest character, U+FFFD and a no-break space are fine.
    EXPECT_TRUE(Utf8(kUtf8Name + "\xF4\x8F\xBF\xBF\xEF\xBF\xBD\xC2\xA0"));
}

TEST(ByteCountsTest, BlockBoundariesChangeNothing) {
    // Sequences of every length cut at every place, and stray bytes on either side of a cut.
    std::string texts[] = {
        kUtf8Name + "\xF0\x9F\x93\x9A \xE2\x84\x96 ok",
        kCp1251Name + "\xD0",
        kCp866Name + "\xE0\xA0",
        "\x80" + kUtf8Name,
    };
    for (const std::string& text : texts) {
        TByteCounts whole = CountInPieces(text, text.size() + 1);
        for (std::size_t piece = 1; piece <= 8; ++piece) {
            TByteCounts cut = CountInPieces(text, piece);
            EXPECT_EQ(cut.High, whole.High) << piece;
            EXPECT_EQ(cut.Sequences, whole.Sequences) << piece;
            EXPECT_EQ(cut.SequenceBytes, whole.SequenceBytes) << piece;
            EXPECT_EQ(ScanInPieces<TUtf8Scan>(text, piece).Valid(), Utf8(text)) << piece;
            EXPECT_EQ(cut.Utf8Words, whole.Utf8Words) << piece;
        }
    }
}

TEST_F(CharsetTest, SequenceAcrossTheFileBlockStaysUtf8) {
    // The file is read in blocks of 1 MiB; put a Cyrillic letter and a four-byte character
    // across the first boundaries.
    constexpr std::size_t kBlock = std::size_t{1} << 20;
    std::string text(kBlock - 1, 'x');
    text += "\xD0\x9F";
    text += std::string(2 * kBlock - 2 - text.size(), 'y');
    text += "\xF0\x9F\x93\x9A";
    text += std::string(kBlock, 'z');
    EXPECT_EQ(Detect(text), "utf8mb4");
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

// The caller is asked between blocks of a MiB whether to stop, so that a stop is answered at
// once however large the export.
TEST_F(CharsetTest, StopIsAskedBetweenBlocks) {
    std::string text;
    while (text.size() < (std::size_t{5} << 20)) {
        text += "1 a='" + kCp1251Name + "'\n";
    }
    const std::string path = Write("in.txt", text);
    int asked = 0;
    EXPECT_EQ(DetectCharset(path, [&asked] { return ++asked == 0; }), "cp1251");
    EXPECT_GE(asked, 5);
    asked = 0;
    EXPECT_THROW(DetectCharset(path, [&asked] { return ++asked == 3; }), EDetectionStopped);
    EXPECT_EQ(asked, 3);
}

TEST_F(CharsetTest, MissingFileIsNamed) {
    std::string path = Path("missing.txt").string();
    EXPECT_THROW(
        {
            try {
                DetectCharset(path);
            } catch (const EQuenloError& error) {
                EXPECT_EQ(std::string(error.what()),
                          "Cannot open file \"" + path + "\". " + NoSuchFile());
                throw;
            }
        },
        EQuenloError);
}

TEST(RefuseCharsetTest, RefusesSetsThatBreakTheEscaping) {
    for (const char* name : {"big5", "cp932", "gbk", "gb18030", "sjis", "SJIS", "GBK"}) {
        const char* reason = RefuseCharset(name);
        ASSERT_NE(reason, nullptr) << name;
        EXPECT_NE(std::string(reason).find("backslash or apostrophe"), std::string::npos);
    }
    for (const char* name : {"ucs2", "utf16", "utf16le", "UTF32"}) {
        EXPECT_NE(RefuseCharset(name), nullptr) << name;
    }
    for (const char* name : {"utf8mb4", "UTF8MB3", "cp1251", "cp866", "Koi8R", "latin1", "ujis"}) {
        EXPECT_EQ(RefuseCharset(name), nullptr) << name;
    }
}

// Only names both servers know as character sets: "default" would take whatever the server is
// set to, and "utf8" means utf8mb3 on one server and warns on the other.
TEST(RefuseCharsetTest, RefusesNamesThatAreNotACharacterSetOfBothServers) {
    for (const char* name :
         {"default", "DEFAULT", "utf8", "foo", "utf-8", "latin", "gb18030x", "binary ", ""}) {
        EXPECT_NE(RefuseCharset(name), nullptr) << name;
    }
    for (std::string_view name : AcceptedCharsets()) {
        EXPECT_EQ(RefuseCharset(name), nullptr) << name;
        EXPECT_TRUE(IsServerCharset(name)) << name;
    }
    EXPECT_TRUE(std::is_sorted(AcceptedCharsets().begin(), AcceptedCharsets().end()));
}

} // namespace
