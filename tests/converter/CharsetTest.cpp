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

// Counts a text handed over in pieces of the given size, as a file is read in blocks: the bytes
// a scan hands back go again in front of the next piece.
TByteCounts CountInPieces(std::string_view text, std::size_t piece) {
    TByteCounts counts;
    std::string pending;
    for (std::size_t at = 0; at < text.size() || !pending.empty();) {
        std::size_t size = std::min(piece, text.size() - at);
        pending += text.substr(at, size);
        at += size;
        bool last = at == text.size();
        pending.erase(0, counts.Add(pending, last));
        if (last && !pending.empty()) {
            ADD_FAILURE() << "the last piece left bytes behind";
            break;
        }
    }
    return counts;
}

bool Utf8(std::string_view text) {
    return CountInPieces(text, text.size() + 1).Utf8();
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
                  "\": too few letters to tell CP1251, CP866 and KOI8-R apart");
    // As many letters read as CP1251 as read as CP866.
    EXPECT_EQ(Detect("1 a='" + kCp1251Name + " " + kCp866Name + "'\n"),
              "Cannot tell the character set of file \"" + path +
                  "\": it reads almost as well in cp866 as in cp1251");
}

// One Russian export in every encoding (tests/data/russian, made with iconv), as a whole, in
// every run of 2 to 5 of its lines, and in blocks of two encodings: auto names the right set or
// refuses, never a wrong one.
class RussianCorpusTest : public CharsetTest {
protected:
    static constexpr const char* kSets[] = {"utf8mb4", "cp1251", "cp866", "koi8r", "iso-8859-5"};

    static std::vector<std::string> Lines(const char* set) {
        std::string text = ReadAll(DataFile(("russian/"s + set + ".txt").c_str()));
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

    static bool Refused(const std::string& result) {
        return result.starts_with("Cannot tell the character set");
    }
};

TEST_F(RussianCorpusTest, WholeExportsAreNamedAndIso88595Refused) {
    for (const char* set : kSets) {
        const std::string result = Detect(Join(Lines(set), 0, Lines(set).size()));
        if (set == "iso-8859-5"s) {
            EXPECT_NE(result.find("ISO-8859-5"), std::string::npos) << result;
        } else {
            EXPECT_EQ(result, set);
        }
    }
}

TEST_F(RussianCorpusTest, ShortExportsAreNamedRightOrRefused) {
    int named = 0;
    int refused = 0;
    for (const char* set : kSets) {
        const std::vector<std::string> lines = Lines(set);
        for (std::size_t count = 2; count <= 5; ++count) {
            for (std::size_t from = 0; from + count <= lines.size(); ++from) {
                const std::string text = Join(lines, from, from + count);
                const std::string result = Detect(text);
                if (Ascii(text) ? result.empty() : result == set) {
                    ++named;
                } else if (Refused(result)) {
                    ++refused;
                } else {
                    ADD_FAILURE() << set << ", lines " << from + 1 << "-" << from + count << ": "
                                  << result;
                }
            }
        }
    }
    // Refusing everything would be safe and useless: most short exports are named.
    RecordProperty("named", named);
    RecordProperty("refused", refused);
    EXPECT_GT(named, 2 * refused) << named << " named, " << refused << " refused";
}

TEST_F(RussianCorpusTest, MixedExportsAreRefused) {
    for (const char* first : kSets) {
        for (const char* second : kSets) {
            if (first == second) {
                continue;
            }
            const std::vector<std::string> a = Lines(first);
            const std::vector<std::string> b = Lines(second);
            for (std::size_t cut :
                 {std::size_t{3}, std::size_t{10}, std::size_t{20}, std::size_t{30}}) {
                const std::string head = Join(a, 0, cut);
                const std::string tail = Join(b, cut, b.size());
                const std::string result = Detect(head + tail);
                EXPECT_TRUE(Refused(result))
                    << first << " then " << second << " from line " << cut + 1 << ": " << result;
            }
        }
    }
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
            EXPECT_EQ(cut.Utf8(), whole.Utf8()) << piece;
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

TEST_F(CharsetTest, MissingFileIsNamed) {
    std::string path = Path("missing.txt").string();
    EXPECT_THROW(
        {
            try {
                DetectCharset(path);
            } catch (const EQuenloError& error) {
                EXPECT_EQ(std::string(error.what()),
                          "Cannot open file \"" + path + "\". No such file or directory");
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
