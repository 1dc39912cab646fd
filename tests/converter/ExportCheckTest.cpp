#include "ExportCheck.h"

#include <random>

#include "DQuenlo.h"
#include "TestFiles.h"

namespace {

using namespace std::string_literals;

class ExportCheckTest : public TempDirTest {
protected:
    // Checks input and returns the problems as "LINE: REASON: TEXT", one a line.
    std::string Check(std::string_view input) {
        TExportCheck check;
        std::string problems;
        check.OnProblem = [&problems](const TCheckProblem& problem) {
            problems += std::to_string(problem.Line) + ": " + std::string(problem.Reason) + ": " +
                        std::string(problem.Text) + "\n";
        };
        Summary = check.Check(Write("in.txt", input));
        return problems;
    }

    TCheckSummary Summary;
};

TEST_F(ExportCheckTest, CleanExportIsCountedAndReportsNothing) {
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
    EXPECT_EQ(Summary.Records, 3);
    EXPECT_EQ(Summary.FieldLines, 6);
    EXPECT_EQ(Summary.RefusedLines, 3);
    EXPECT_EQ(Summary.RefusedRecords, 2);
}

struct RepeatCase {
    const char* Name;
    std::string Input;
    std::string Problems;
};

class RepeatedColumnTest : public ExportCheckTest,
                           public ::testing::WithParamInterface<RepeatCase> {};

TEST_P(RepeatedColumnTest, NamesBothLines) {
    EXPECT_EQ(Check(GetParam().Input), GetParam().Problems);
}

INSTANTIATE_TEST_SUITE_P(
    Records, RepeatedColumnTest,
    ::testing::Values(
        RepeatCase{"same name twice", "1 title='a'\n2 year=1\n3 title='b'\n",
                   "3: column 'title' specified twice, first on line 1: 3 title='b'\n"},
        RepeatCase{"ASCII case does not matter", "1 Title='a'\n2 TITLE='b'\n",
                   "2: column 'TITLE' specified twice, first on line 1: 2 TITLE='b'\n"},
        RepeatCase{"backticks only quote", "1 `title`='a'\n2  title = 'b'\n",
                   "2: column 'title' specified twice, first on line 1: 2  title = 'b'\n"},
        RepeatCase{"a third time still names the first line", "1 a=1\n2 a=2\n3 a=3\n",
                   "2: column 'a' specified twice, first on line 1: 2 a=2\n"
                   "3: column 'a' specified twice, first on line 1: 3 a=3\n"},
        RepeatCase{"records are separate", "1 a=1\n*****\n1 a=2\n\n1 a=3\n", ""},
        RepeatCase{"token-only line ends the record", "1 a=1\n2 \n1 a=2\n", ""},
        RepeatCase{"similar names differ", "1 a=1\n2 a_=1\n3 `a b`=1\n4 ab=1\n", ""},
        RepeatCase{"letters beyond ASCII compared as bytes",
                   "1 \xD0\xB3\xD0\xBE\xD0\xB4=1\n2 \xD0\x93\xD0\x9E\xD0\x94=2\n", ""},
        RepeatCase{"a refused line sets no column", "1 a=NOW()\n2 a=1\n",
                   "1: not a quoted string, number, NULL, TRUE or FALSE: 1 a=NOW()\n"}),
    CaseName{});

TEST_F(ExportCheckTest, ManyColumnsInOneRecord) {
    // More columns than the first table holds, then each of them again.
    std::string input;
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

TEST_F(ExportCheckTest, MissingFileIsNamed) {
    std::string path = Path("missing.txt").string();
    TExportCheck check;
    try {
        check.Check(path);
        ADD_FAILURE() << "no error";
    } catch (const EQuenloError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Cannot open file \"" + path + "\". No such file or directory");
    }
}

// The check and the conversion judge every line the same way: with one line a record, the
// conversion leaves out exactly the lines the check refuses, for the same reasons, and without
// OnReject it fails on the first of them.
TEST_F(ExportCheckTest, AgreesWithTheConversionOnEveryLine) {
    const char alphabet[] = {' ', ' ', '\t', '\'', '\'', '\\',   '=',    '=',    'a', 'b', '1',
                             '.', '-', 'e',  '*',  '`',  '\x01', '\xD0', '\x9F', 'N', 'L'};
    std::mt19937 random(5);
    std::string input;
    for (const char* line : {"x a=1", "x a = 'b' ", "x  a=1", "x a='", "x a=''b", "x `a`=NULL",
                             "x a=+.5e3", "x 1=1", "x a=1e", "x *****", "x ***** ", "x a=' '\t",
                             "x", "x a=1;x=2", "x a ='\\'", "x `a'`=1", "x a=TRUE ", "x db.a=1"}) {
        input += line + "\n*****\n"s;
    }
    for (int i = 0; i < 3000; ++i) {
        input += "t ";
        for (std::size_t n = random() % 9; n > 0; --n) {
            input += alphabet[random() % sizeof alphabet];
        }
        input += "\n*****\n";
    }
    const std::string problems = Check(input);
    EXPECT_GT(Summary.RefusedLines, 1000);
    EXPECT_EQ(Summary.RepeatedColumns, 0);

    TDQuenlo converter;
    converter.RUSMARCFileName = Path("in.txt").string();
    converter.MySQLFileName = Path("out.sql").string();
    converter.TableName = "t";
    std::string rejected;
    converter.OnReject = [&rejected](const TRejectedRecord& record) {
        rejected += std::to_string(record.Line) + ": " + std::string(record.Reason) + ": " +
                    std::string(record.Text.substr(0, record.Text.find('\n'))) + "\n";
    };
    converter.Convert();
    EXPECT_EQ(rejected, problems);

    converter.OnReject = nullptr;
    try {
        converter.Convert();
        ADD_FAILURE() << "no line refused";
    } catch (const ERefusedLine& error) {
        EXPECT_TRUE(problems.starts_with(std::to_string(error.Line) + ": " + error.Reason + ": "))
            << error.what();
    }
}

} // namespace
