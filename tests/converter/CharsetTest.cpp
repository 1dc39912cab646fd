/*
 * Checks how a file's character set is found and which set names are accepted. Whole texts go
 * through a file and DetectCharset, which answers with a name, with an empty string where ASCII
 * needs none, or with an error whose text is compared to the end. The scans TUtf8Scan and
 * TByteCounts are also run directly, whole and in small pieces, because a cut between blocks must
 * not alter their result. Texts in other encodings are spelled as bytes, so that the encoding of
 * the source does not matter.
 */
#include "quenlo/Charset.h"

#include <algorithm>

#include "CharsetFixture.h"
#include "TestFiles.h"
#include "quenlo/DQuenlo.h"
#include "reading/CharsetDecision.h"

using namespace quenlo;

namespace {

using namespace std::string_literals;

// Scans a text handed over in pieces of the given size, as a file is read in blocks: the bytes
// a scan hands back go again in front of the next piece. A UTF-8 scan ends at its first error.
template <class TScan> TScan ScanInPieces(std::string_view text, std::size_t piece) {
    // The piece size must be at least 1, or the loop would not move on; hence the callers that
    // want one piece pass the length plus 1, which holds for an empty text too. An empty text
    // makes no call to Add.
    TScan scan;
    std::string pending;
    for (std::size_t at = 0; at < text.size() || !pending.empty();) {
        std::size_t size = std::min(piece, text.size() - at);
        pending += text.substr(at, size);
        at += size;
        bool last = at == text.size();
        // Add returns how many bytes it is done with, and only those are dropped. With pieces of
        // one byte, a letter D0 9F arrives as D0 first; if the scan keeps that back, the next call
        // gets D0 9F together.
        pending.erase(0, scan.Add(pending, last));
        // Decided at compile time: a scan type without Valid() is simply fed to the end. The check
        // comes before the one for leftover bytes, since a scan that stopped at an error may leave
        // some behind.
        if constexpr (requires { scan.Valid(); }) {
            if (!scan.Valid()) {
                break;
            }
        }
        // With last set there is nothing more to wait for, so every byte must be used. Without the
        // break, bytes left in pending would keep the loop running.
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

TEST_F(CharsetTest, SamplesAreToldApart) {
    EXPECT_EQ(DetectCharset(DataFile("charset-cp1251.txt")), "cp1251");
    EXPECT_EQ(DetectCharset(DataFile("charset-cp866.txt")), "cp866");
}

struct DetectCase {
    const char* Name;
    std::string Bytes;
    // Empty when the text needs no character set named.
    std::string Expected;
};

// Takes the parameter from WithParamInterface, because TestWithParam would bring in googletest's
// Test class a second time beside the one under CharsetTest.
class DetectTest : public CharsetTest, public ::testing::WithParamInterface<DetectCase> {};

TEST_P(DetectTest, NamesTheCharacterSet) {
    EXPECT_EQ(Detect(GetParam().Bytes), GetParam().Expected);
}

// "Пушкин, Александр Сергеевич" in each encoding.
const std::string kUtf8Name =
    "\xD0\x9F\xD1\x83\xD1\x88\xD0\xBA\xD0\xB8\xD0\xBD, "
    "\xD0\x90\xD0\xBB\xD0\xB5\xD0\xBA\xD1\x81\xD0\xB0\xD0\xBD\xD0\xB4\xD1\x80 "
    "\xD0\xA1\xD0\xB5\xD1\x80\xD0\xB3\xD0\xB5\xD0\xB5\xD0\xB2\xD0\xB8\xD1\x87";
// One byte a letter, against two in UTF-8: the first letter is D0 9F there, CF here and 8F in
// CP866.
const std::string kCp1251Name = "\xCF\xF3\xF8\xEA\xE8\xED, \xC0\xEB\xE5\xEA\xF1\xE0\xED\xE4\xF0 "
                                "\xD1\xE5\xF0\xE3\xE5\xE5\xE2\xE8\xF7";
const std::string kCp866Name = "\x8F\xE3\xE8\xAA\xA8\xAD, \x80\xAB\xA5\xAA\xE1\xA0\xAD\xA4\xE0 "
                               "\x91\xA5\xE0\xA3\xA5\xA5\xA2\xA8\xE7";

// The s suffix on the literals with \0 keeps the NUL and what follows it; a plain literal would
// end at the NUL when turned into a string. In both such cases the bytes after the NUL are in
// another encoding, so reading on would alter the answer.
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
    // Detect writes each text to in.txt in the test's directory, so the path in the message is
    // known beforehand.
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
    // The bytes A6 and A7 are Ukrainian letters that KOI8-R does not have; they are what sets this
    // text apart as KOI8-U.
    const std::string kUkrainianKoi8 =
        "#210a place='\xEB\xC9\xA7\xD7'\n"
        "#210c publisher='\xEE\xC1\xD5\xCB\xCF\xD7\xC1 \xC4\xD5\xCD\xCB\xC1'\n"
        "#700a author='\xE7\xD2\xD5\xDB\xC5\xD7\xD3\xD8\xCB\xC9\xCA, \xED\xC9\xC8\xC1\xCA\xCC\xCF "
        "\xF3\xC5\xD2\xC7\xA6\xCA\xCF\xD7\xC9\xDE'\n";
    // Each of these texts is well-formed UTF-8 and a Russian word at once: E2 AE AC is "том" in
    // CP866, C5 A3 is "её" in KOI8-R and C5 A8 is "ЕЁ" in CP1251. Neither reading may win
    // silently, so the answer is a refusal that names the other set.
    const std::string kUtf8Doubt = "it is valid UTF-8, but it has no Cyrillic UTF-8 words, and its "
                                   "non-ASCII bytes read as Cyrillic words in ";
    // The Greek and Hebrew bytes are Cyrillic letters as well, but they make no words: C1 C8 C7 CD
    // C1 reads as "БИЗНБ" in CP1251.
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
        // One field serves both kinds of case: the result is either the bare name or the full
        // refusal with this ending.
        EXPECT_TRUE(result == c.Expected || result == refusal + c.Expected)
            << c.Name << ": " << result;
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
        // The true says that no more bytes follow. It is what makes the D0 at the end of a text an
        // error rather than the start of a letter still to come.
        scan.Add(text, true);
        EXPECT_FALSE(scan.Valid()) << c.Name;
        // A sequence that is cut short or not allowed is reported at its lead byte, so E2 80 z
        // gives 0. A stray continuation byte is reported where it stands itself: D0 9F is
        // complete, so the 83 after it gives 2.
        EXPECT_EQ(scan.FirstError(), kUtf8Name.size() + c.Error) << c.Name;
    }
    // Each fault at every place in a long Cyrillic text, where the scan takes sixteen or
    // thirty-two bytes at a time, is found where it is.
    for (const auto& c : cases) {
        for (std::size_t at = 0; at < 70; ++at) {
            // Makes a prefix of exactly at bytes out of two-byte letters, with one x in front when
            // at is odd: 5 is the x and two letters. The space after it puts the fault at at + 1.
            std::string text = std::string(at % 2, 'x');
            for (std::size_t letter = 0; letter < at / 2; ++letter) {
                text += "\xD0\x9F";
            }
            // The name twice over adds 102 valid bytes, so the fault also has plenty of text
            // behind it and is not met only in a short remainder.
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
        // Here no space comes between, so the four-, three- and two-byte sequences start right at
        // byte at and, as it grows, cross each multiple of 16 and 32 below 70 at every possible
        // cut.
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
        // The longest sequence has four bytes, so pieces of 1 to 8 bytes cut before, inside and
        // after it. The count over the whole text in one piece is the model.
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
    // One byte short of a block, so that D0 is the last byte of the first block and 9F the first
    // byte of the second.
    std::string text(kBlock - 1, 'x');
    text += "\xD0\x9F";
    // Fills up to two bytes before the end of the second block: F0 9F then falls into the second
    // and 93 9A into the third.
    text += std::string(2 * kBlock - 2 - text.size(), 'y');
    text += "\xF0\x9F\x93\x9A";
    text += std::string(kBlock, 'z');
    EXPECT_EQ(Detect(text), "utf8mb4");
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
    // Counts the calls and answers false each time, as the count is already 1 at the first
    // comparison. Only a lower bound is checked below: five blocks of a MiB, but possibly more
    // questions.
    EXPECT_EQ(DetectCharset(path, [&asked] { return ++asked == 0; }), "cp1251");
    EXPECT_GE(asked, 5);
    asked = 0;
    EXPECT_THROW(DetectCharset(path, [&asked] { return ++asked == 3; }), EDetectionStopped);
    // Exactly three: once the answer was yes, the caller is not asked again.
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
                // Thrown on so that EXPECT_THROW sees it. The inner handler is there only to
                // compare the message, and without this line the test would fail for want of an
                // exception.
                throw;
            }
        },
        EQuenloError);
}

TEST(RefuseCharsetTest, RefusesSetsThatBreakTheEscaping) {
    // In these sets the second byte of a character can be 5C, the code of the backslash, so
    // escaping that goes byte by byte would split characters. EUC-JP, accepted below as ujis, has
    // no such bytes. Names are matched in any case.
    for (const char* name : {"big5", "cp932", "gbk", "gb18030", "sjis", "SJIS", "GBK"}) {
        const char* reason = RefuseCharset(name);
        // Stops the test on a null pointer, since the next line makes a string of it.
        ASSERT_NE(reason, nullptr) << name;
        EXPECT_NE(std::string(reason).find("backslash or apostrophe"), std::string::npos);
    }
    // These sets spend two or four bytes even on an ASCII character, so quotes and equals signs
    // are not single bytes in them.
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
    // Some of these are nearly right: "latin" lacks the digit, "gb18030x" has a letter too many
    // and "binary " a blank. A name must match as a whole.
    for (const char* name :
         {"default", "DEFAULT", "utf8", "foo", "utf-8", "latin", "gb18030x", "binary ", ""}) {
        EXPECT_NE(RefuseCharset(name), nullptr) << name;
    }
    for (std::string_view name : AcceptedCharsets()) {
        EXPECT_EQ(RefuseCharset(name), nullptr) << name;
        EXPECT_TRUE(IsServerCharset(name)) << name;
    }
    // A new name has to go in at its sorted place. The two calls must give the same list in
    // memory, not a copy each, for begin and end to belong together.
    EXPECT_TRUE(std::is_sorted(AcceptedCharsets().begin(), AcceptedCharsets().end()));
}

} // namespace
