/*
 * Feeds small exports, written to a temporary folder, through TExportCheck and compares the
 * reported problems and the returned counts with expected values. Most tests go through one
 * fixture helper that flattens the problems into a string and keeps the counts in Summary. Tests
 * that need other settings or callbacks build their own checker. The last test runs the same input
 * through the converter too and requires both to refuse the same lines in the same words.
 */
#include "quenlo/ExportCheck.h"

#include <random>

#include "TestFiles.h"
#include "quenlo/DQuenlo.h"

using namespace quenlo;

namespace {

using namespace std::string_literals;

class ExportCheckTest : public TempDirTest {
protected:
    // Checks input and returns the problems as "LINE: REASON: TEXT", one a line.
    std::string Check(std::string_view input, std::string charset = "") {
        // A new checker for each call, so no setting or callback carries over from an earlier one.
        TExportCheck check;
        check.CharsetName = std::move(charset);
        std::string problems;
        check.OnProblem = [&problems](const TCheckProblem& problem) {
            // Number, reason and text are copied into the string during the callback, so nothing
            // refers to the problem once it returns.
            problems += std::to_string(problem.Line) + ": " + std::string(problem.Reason) + ": " +
                        std::string(problem.Text) + "\n";
        };
        // The counts stay in the fixture because the return value is taken up by the problems. A
        // later call overwrites them, so read Summary before calling Check again.
        Summary = check.Check(Write("in.txt", input));
        return problems;
    }

    TCheckSummary Summary;
};

TEST_F(ExportCheckTest, CleanExportIsCountedAndReportsNothing) {
    // Covers what must pass: an apostrophe inside a value, a blank after the closing one, a
    // backslash, and an empty line right after the asterisks, which counts as a line but adds no
    // record.
    EXPECT_EQ(Check("1 a='x'\r\n2 b='O'Brien' \r\n*****\r\n\r\n1 a='C:\\tmp'\r\n*****\r\n"), "");
    EXPECT_TRUE(Summary.Clean());
    EXPECT_EQ(Summary.Lines, 6);
    EXPECT_EQ(Summary.Records, 2);
    EXPECT_EQ(Summary.FieldLines, 3);
}

TEST_F(ExportCheckTest, ReportsEveryRefusedLineNotOnlyTheFirst) {
    EXPECT_EQ(Check("1 a=1\n"
                    "2 b=NOW()\n"
                    "3 c='x' y\n"
                    "*****\n"
                    "1 a=1\n"
                    "******\n"
                    "*****\n"
                    "1 a=2\n"),
              "2: not a quoted string, number, NULL, TRUE or FALSE: 2 b=NOW()\n"
              "3: text after the closing apostrophe: 3 c='x' y\n"
              "6: a line of asterisks other than \"*****\": ******\n");
    // The last record has no closing asterisks and still counts.
    EXPECT_EQ(Summary.Records, 3);
    EXPECT_EQ(Summary.FieldLines, 6);
    EXPECT_EQ(Summary.RefusedLines, 3);
    EXPECT_EQ(Summary.RefusedRecords, 2);
}

struct RepeatCase {
    const char* Name;
    std::string Input;
    std::string Problems;
    // Has a default so that cases naming no charset can leave it out, as the UTF-8 ones do.
    std::string Charset = "";
};

class RepeatedColumnTest : public ExportCheckTest,
                           public ::testing::WithParamInterface<RepeatCase> {};

TEST_P(RepeatedColumnTest, NamesBothLines) {
    EXPECT_EQ(Check(GetParam().Input, GetParam().Charset), GetParam().Problems);
}

INSTANTIATE_TEST_SUITE_P(
    Records, RepeatedColumnTest,
    ::testing::Values(
        RepeatCase{"same name twice", "1 title='a'\n2 year=1\n3 title='b'\n",
                   "3: column 'title' is set again; first set on line 1: 3 title='b'\n"},
        RepeatCase{"ASCII case does not matter", "1 Title='a'\n2 TITLE='b'\n",
                   "2: column 'TITLE' is set again; first set on line 1: 2 TITLE='b'\n"},
        RepeatCase{"backticks only quote", "1 `title`='a'\n2  title = 'b'\n",
                   "2: column 'title' is set again; first set on line 1: 2  title = 'b'\n"},
        RepeatCase{"a third time still names the first line", "1 a=1\n2 a=2\n3 a=3\n",
                   "2: column 'a' is set again; first set on line 1: 2 a=2\n"
                   "3: column 'a' is set again; first set on line 1: 3 a=3\n"},
        RepeatCase{"records are separate", "1 a=1\n*****\n1 a=2\n\n1 a=3\n", ""},
        RepeatCase{"token-only line ends the record", "1 a=1\n2 \n1 a=2\n", ""},
        RepeatCase{"similar names differ", "1 a=1\n2 a_=1\n3 `a b`=1\n4 ab=1\n", ""},
        // год / ГОД, ёж / ЁЖ, ґ / Ґ
        RepeatCase{"Cyrillic case does not matter in UTF-8",
                   "1 \xD0\xB3\xD0\xBE\xD0\xB4=1\n2 \xD0\x93\xD0\x9E\xD0\x94=2\n"
                   "3 \xD1\x91\xD0\xB6=1\n4 \xD0\x81\xD0\x96=2\n5 \xD2\x91=1\n6 \xD2\x90=1\n",
                   "2: column '\xD0\x93\xD0\x9E\xD0\x94' is set again; first set on line 1: "
                   "2 \xD0\x93\xD0\x9E\xD0\x94=2\n"
                   "4: column '\xD0\x81\xD0\x96' is set again; first set on line 3: "
                   "4 \xD0\x81\xD0\x96=2\n"
                   "6: column '\xD2\x90' is set again; first set on line 5: 6 \xD2\x90=1\n"},
        // ё / е and й / и are different letters to the server, as are Latin and Cyrillic "a".
        RepeatCase{"letters the server keeps apart",
                   "1 \xD1\x91=1\n2 \xD0\xB5=1\n3 \xD0\xB9=1\n4 \xD0\xB8=1\n5 a=1\n6 \xD0\xB0=1\n",
                   ""},
        RepeatCase{"Cyrillic case in CP1251",
                   "1 \xE3\xEE\xE4=1\n2 \xC3\xCE\xC4=2\n3 \xB8=1\n4 \xA8=1\n",
                   "2: column '\xC3\xCE\xC4' is set again; first set on line 1: 2 \xC3\xCE\xC4=2\n"
                   "4: column '\xA8' is set again; first set on line 3: 4 \xA8=1\n",
                   "cp1251"},
        RepeatCase{"Cyrillic case in CP866",
                   "1 \xA3\xAE\xA4=1\n2 \x83\x8E\x84=2\n3 \xF1=1\n4 \xF0=1\n",
                   "2: column '\x83\x8E\x84' is set again; first set on line 1: 2 \x83\x8E\x84=2\n"
                   "4: column '\xF0' is set again; first set on line 3: 4 \xF0=1\n",
                   "CP866"},
        RepeatCase{"Cyrillic case in KOI8-R",
                   "1 \xC7\xCF\xC4=1\n2 \xE7\xEF\xE4=2\n3 \xA3=1\n4 \xB3=1\n",
                   "2: column '\xE7\xEF\xE4' is set again; first set on line 1: 2 \xE7\xEF\xE4=2\n"
                   "4: column '\xB3' is set again; first set on line 3: 4 \xB3=1\n",
                   "koi8r"},
        // In CP1251 the UTF-8 bytes of "г" and "Г" are two different pairs of letters.
        RepeatCase{"UTF-8 case rules do not apply to CP1251", "1 \xD0\xB3=1\n2 \xD0\x93=2\n", "",
                   "cp1251"},
        RepeatCase{"a refused line sets no column", "1 a=NOW()\n2 a=1\n",
                   "1: not a quoted string, number, NULL, TRUE or FALSE: 1 a=NOW()\n"}),
    CaseName{});

TEST_F(ExportCheckTest, ManyColumnsInOneRecord) {
    // More columns than the first table holds, then each of them again.
    std::string input;
    // Every line has the token 1, so only the column name can tell them apart. No line ends the
    // record, so the second pass repeats all 500 names of the first.
    for (int pass = 0; pass < 2; ++pass) {
        for (int column = 0; column < 500; ++column) {
            input += "1 c" + std::to_string(column) + "=1\n";
        }
    }
    Check(input);
    EXPECT_EQ(Summary.RepeatedColumns, 500);
    EXPECT_EQ(Summary.Records, 1);
}

TEST_F(ExportCheckTest, LineNumbersFollowEveryKindOfBreak) {
    EXPECT_EQ(Check("1 a=1\r2 b=x\n\r3 c=y\r\n4 d=z"),
              "2: not a quoted string, number, NULL, TRUE or FALSE: 2 b=x\n"
              "4: not a quoted string, number, NULL, TRUE or FALSE: 3 c=y\n"
              "5: not a quoted string, number, NULL, TRUE or FALSE: 4 d=z\n");
    EXPECT_EQ(Summary.Lines, 5);
}

// With the values of a column joined, a column set again is no problem; a refused line still is.
TEST_F(ExportCheckTest, JoinedColumnsAreNoProblem) {
    TExportCheck check;
    check.JoinRepeated = true;
    std::vector<std::int64_t> lines;
    check.OnProblem = [&lines](const TCheckProblem& problem) { lines.push_back(problem.Line); };
    const TCheckSummary summary =
        check.Check(Write("in.txt", "1 a=1\n2 a=2\n3 b=x\n*****\n1 a=3\n"));
    EXPECT_EQ(lines, std::vector<std::int64_t>{3});
    EXPECT_EQ(summary.RepeatedColumns, 0);
    EXPECT_EQ(summary.RefusedLines, 1);
    EXPECT_EQ(summary.Records, 2);
}

// The figures come after each record, and the check ends where they are answered with a stop.
TEST_F(ExportCheckTest, StopsWhereItsProgressSaysSo) {
    TExportCheck check;
    std::vector<std::int64_t> records;
    check.OnProcess = [&records](std::int64_t done, std::int64_t lines, std::int64_t maxLine) {
        // The line figure may pass the maximum by one at most. EXPECT is needed here: ASSERT
        // returns without a value, which does not compile in a lambda returning bool.
        EXPECT_LE(lines, maxLine + 1);
        records.push_back(done);
        return done == 2;
    };
    const TCheckSummary summary =
        check.Check(Write("in.txt", "1 a=1\n*****\n1 a=2\n*****\n1 a=3\n*****\n"));
    EXPECT_EQ(records, (std::vector<std::int64_t>{1, 2}));
    EXPECT_TRUE(summary.Stopped);
    EXPECT_EQ(summary.Records, 2);
    // Two records of two lines each; the third record's lines are not counted after the stop.
    EXPECT_EQ(summary.Lines, 4);
}

TEST_F(ExportCheckTest, MissingFileIsNamed) {
    std::string path = Path("missing.txt").string();
    TExportCheck check;
    try {
        check.Check(path);
        // Without this, a check that throws nothing would pass the test.
        ADD_FAILURE() << "no error";
    } catch (const EQuenloError& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot open file \"" + path + "\". " + NoSuchFile());
    }
}

// The check and the conversion judge every line the same way: with one line a record, the
// conversion leaves out exactly the lines the check refuses, for the same reasons, and without
// OnReject it fails on the first of them.
TEST_F(ExportCheckTest, AgreesWithTheConversionOnEveryLine) {
    // Blank, apostrophe and equals sign are listed twice to be drawn twice as often, which gives
    // more lines that are nearly valid. There is no CR or LF, so each drawn text stays on one
    // line.
    const char alphabet[] = {' ', ' ', '\t', '\'', '\'', '\\',   '=',    '=',    'a', 'b', '1',
                             '.', '-', 'e',  '*',  '`',  '\x01', '\xD0', '\x9F', 'N', 'L'};
    // The fixed seed gives the same lines on every run, so a failure can be repeated.
    std::mt19937 random(5);
    std::string input;
    for (const char* line : {"x a=1", "x a = 'b' ", "x  a=1", "x a='", "x a=''b", "x `a`=NULL",
                             "x a=+.5e3", "x 1=1", "x a=1e", "x *****", "x ***** ", "x a=' '\t",
                             "x", "x a=1;x=2", "x a ='\\'", "x `a'`=1", "x a=TRUE ", "x db.a=1"}) {
        // The s suffix makes the right side a std::string; two plain character pointers cannot be
        // added.
        input += line + "\n*****\n"s;
    }
    for (int i = 0; i < 3000; ++i) {
        input += "t ";
        // Zero to eight characters, so some lines hold only the token.
        for (std::size_t n = random() % 9; n > 0; --n) {
            input += alphabet[random() % sizeof alphabet];
        }
        input += "\n*****\n";
    }
    // Must come before the conversion, since this call writes the in.txt that the converter reads.
    const std::string problems = Check(input);
    // Guards against an empty comparison: if hardly any line were refused, the two lists could
    // agree without showing much.
    EXPECT_GT(Summary.RefusedLines, 1000);
    EXPECT_EQ(Summary.RepeatedColumns, 0);

    TDQuenlo converter;
    converter.RUSMARCFileName = Path("in.txt").string();
    converter.MySQLFileName = Path("out.sql").string();
    converter.TableName = "t";
    std::string rejected;
    converter.OnReject = [&rejected](const TRejectedRecord& record) {
        // The text is cut at its first line break to match the checker's one-line form. With one
        // line a record, that first line is the refused one. If there is no break, find gives npos
        // and substr keeps everything.
        rejected += std::to_string(record.Line) + ": " + std::string(record.Reason) + ": " +
                    std::string(record.Text.substr(0, record.Text.find('\n'))) + "\n";
    };
    converter.Convert();
    EXPECT_EQ(rejected, problems);

    // The same converter runs again on the same files; only the missing callback turns the first
    // refusal into an exception.
    converter.OnReject = nullptr;
    try {
        converter.Convert();
        ADD_FAILURE() << "no line refused";
    } catch (const ERefusedLine& error) {
        // Only the start of the list is compared, as the exception stands for its first entry. The
        // closing colon makes sure the whole reason matches, not just its beginning.
        EXPECT_TRUE(problems.starts_with(std::to_string(error.Line) + ": " + error.Reason + ": "))
            << error.what();
    }
}

} // namespace
