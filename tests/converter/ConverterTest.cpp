/*
 * Runs TDQuenlo on small exports and compares the script it writes, its return code, its progress
 * reports and its rejected records with expected values. The input goes to in.txt and the script
 * comes back from out.sql, so a test sees what a user of the converter would get on disk. Simple
 * tests call Convert of the fixture, which uses a new converter; tests that need callbacks, other
 * options or several runs fill their own converter through Prepare. Table-driven suites hold the
 * format rules, and FollowTest compares a whole export with its records converted one at a time,
 * using TExportCheck as well.
 */
#include "quenlo/DQuenlo.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "TestFiles.h"
#include "quenlo/ExportCheck.h"

using namespace quenlo;

namespace {

using namespace std::string_literals;

// Shared fixture for the suites below. A test body may call Convert several times; in.txt and
// out.sql are then reused, so a script read back belongs to the latest run only if that run wrote
// one.
class ConverterTest : public TempDirTest {
protected:
    // Converts input with the given names and returns the script; "<none>" when no file was
    // written.
    std::string Convert(std::string_view input, const std::string& table = "t",
                        const std::string& database = "") {
        // A converter of its own for each call, so that no option or remembered column name passes
        // from one call to the next.
        TDQuenlo converter;
        Prepare(converter, input);
        // These two come after Prepare, which sets the table to "t" and would otherwise undo the
        // caller's name.
        converter.TableName = table;
        converter.DatabaseName = database;
        // When Convert throws, the assignments here and on the next line are skipped, and Result
        // and Records keep what an earlier call left in them.
        Result = converter.Convert();
        Records = converter.RecordCount();
        return std::filesystem::exists(Path("out.sql")) ? ReadAll(Path("out.sql")) : "<none>";
    }

    // Points a converter at input (written to in.txt), out.sql and table t.
    void Prepare(TDQuenlo& converter, std::string_view input) const {
        // Writing in.txt again replaces the input, which lets a test prepare a second run under
        // the same name.
        converter.RUSMARCFileName = Write("in.txt", input);
        converter.MySQLFileName = Path("out.sql").string();
        converter.TableName = "t";
    }

    // Converts input that has a refused line over an old script, checks that the old script
    // stays, and returns the refusal; nothing when the input was accepted.
    std::optional<ERefusedLine> Refused(std::string_view input) {
        // The old content is the witness: if the converter truncated or replaced the script before
        // refusing, the comparison at the end would not find "old".
        WriteAll(Path("out.sql"), "old");
        std::optional<ERefusedLine> refusal;
        try {
            Convert(input);
        } catch (const ERefusedLine& error) {
            // Copied out of the handler because the exception object ends with it, while the
            // caller still has to look at Line and Reason. Only ERefusedLine is caught; another
            // exception leaves the function and fails the test.
            refusal = error;
        }
        // Accepted input fails here too, since its script replaces "old".
        EXPECT_EQ(ReadAll(Path("out.sql")), "old");
        return refusal;
    }

    int Result = 0;
    std::int64_t Records = 0;
};

// Shows the basic rules together: the token before the first blank is dropped, asterisks end a
// record, the inner apostrophe and the backslash are escaped, and USE stands once before the first
// INSERT. The backslashes look doubled again because these are C++ literals: C:\tmp in the input
// becomes C:\\tmp in the script.
TEST_F(ConverterTest, WorkedExampleComesOutByteForByte) {
    EXPECT_EQ(
        Convert("1 a='x'\r\n2 b='O'Brien'\r\n*****\r\n1 a='C:\\tmp'\r\n*****\r\n", "books", "lib"),
        "USE lib;\r\n"
        "INSERT INTO books\r\n"
        "  SET a='x', b='O\\'Brien';\r\n"
        "INSERT INTO books\r\n"
        "  SET a='C:\\\\tmp';\r\n");
    EXPECT_EQ(Result, 0);
    EXPECT_EQ(Records, 2);
}

struct ConversionCase {
    const char* Name;
    // A std::string and not a char pointer, because one input holds a NUL byte and must keep the
    // text behind it.
    std::string Input;
    std::string Sets; // the SET lists of the script, one per record, joined by "|"
};

// The fixture already brings the googletest base class, so only the parameter interface is added
// here; TestWithParam would bring that base in a second time.
class ConversionTest : public ConverterTest,
                       public ::testing::WithParamInterface<ConversionCase> {};

// Builds the full script from the SET lists, so that a case states just the part that varies. The
// line ends are CR LF whatever the input uses.
TEST_P(ConversionTest, WritesExpectedRecords) {
    const ConversionCase& c = GetParam();
    std::string expected;
    std::size_t start = 0;
    // For "a=1, b=2|c=3" the bar is at 8: the first round takes characters 0 to 7 and moves start
    // to 9, the second finds no bar, takes "c=3" and leaves. Empty Sets skip the loop and expect
    // an empty script. A bar cannot be part of a value in these cases, as it would split the
    // record.
    while (start <= c.Sets.size() && !c.Sets.empty()) {
        std::size_t bar = c.Sets.find('|', start);
        // A count of npos makes substr take the rest of the string, which is what the last or only
        // record needs.
        std::string set = c.Sets.substr(start, bar == std::string::npos ? bar : bar - start);
        expected += "INSERT INTO t\r\n  SET " + set + ";\r\n";
        if (bar == std::string::npos) {
            break;
        }
        start = bar + 1;
    }
    EXPECT_EQ(Convert(c.Input), expected);
    EXPECT_EQ(Result, 0);
}

// Literals here need care. An octal escape takes at most three digits, so "\0003" is a NUL
// followed by the character 3, and the s suffix keeps the text after the NUL. A hex escape has no
// such limit, so the byte order mark before "a=1" stands in a literal of its own; otherwise the a
// would be read as a hex digit. In "3  0x41=2" the first blank ends the token and the second
// belongs to the output, hence the two blanks after the comma in the expected list.
INSTANTIATE_TEST_SUITE_P(
    Inputs, ConversionTest,
    ::testing::Values(
        // Escaping
        ConversionCase{"apostrophes and backslashes escaped", "1 a='It''s \\ here'\n",
                       "a='It\\'\\'s \\\\ here'"},
        ConversionCase{"backslash before closing apostrophe", "1 a='C:\\'\n", "a='C:\\\\'"},
        ConversionCase{"lone apostrophe becomes empty string", "1 a='\n", "a=''"},
        ConversionCase{"trailing blank does not hide the value", "1 b='O'Brien' \n",
                       "b='O\\'Brien'"},
        ConversionCase{"trailing tab and control bytes dropped", "1 a='C:\\tmp'\t\x01 \n",
                       "a='C:\\\\tmp'"},
        ConversionCase{"blanks around equals kept", "1 a = 'x'\n", "a = 'x'"},
        ConversionCase{"bare values kept as they stand", "1 a=NULL\n2 b=-1.5e3\n3 c=.5\n4 d=true\n",
                       "a=NULL, b=-1.5e3, c=.5, d=true"},
        ConversionCase{"line without blank keeps its first word", "a=1\n", "a=1"},
        ConversionCase{"token is everything through the first blank", "#200a title='a b'\n",
                       "title='a b'"},
        ConversionCase{
            "8-bit text passes through",
            "1 t='\xD0\x92\xD0\xBE\xD0\xB9\xD0\xBD\xD0\xB0'\n2 u='\xC2\xEE\xE9\xED\xE0\xFF'\n",
            "t='\xD0\x92\xD0\xBE\xD0\xB9\xD0\xBD\xD0\xB0', u='\xC2\xEE\xE9\xED\xE0\xFF'"},
        ConversionCase{"double quotes, semicolons and comments stay inside the value",
                       "1 a='\"; -- /* # \x1A'\n", "a='\"; -- /* # \x1A'"},
        // Records
        ConversionCase{"records joined and separated", "1 a=1\n2 b=2\n*****\n1 c=3\n*****\n",
                       "a=1, b=2|c=3"},
        ConversionCase{"last record without separator", "1 a=1\n*****\n1 b=2", "a=1|b=2"},
        ConversionCase{"token and blank alone end a record", "1 a=1\n2 \n3 b=2\n", "a=1|b=2"},
        ConversionCase{"token before asterisks ends a record", "1 a=1\nx *****\n1 b=2\n",
                       "a=1|b=2"},
        ConversionCase{"asterisks with trailing blank end a record", "1 a=1\n***** \n1 b=2\n",
                       "a=1|b=2"},
        ConversionCase{"blank line splits a record", "1 a=1\n\n2 b=2\n*****\n", "a=1|b=2"},
        ConversionCase{"empty records are skipped, not the end",
                       "1 a=1\n*****\n\n*****\n*****\n1 b=2\n*****\n", "a=1|b=2"},
        ConversionCase{"separator first", "*****\n1 a=1\n", "a=1"},
        ConversionCase{"only separators", "*****\n*****\n", ""},
        // Line ends and the end of the text
        ConversionCase{"CR LF", "1 a=1\r\n2 b=2\r\n", "a=1, b=2"},
        ConversionCase{"lone CR", "1 a=1\r2 b=2\r", "a=1, b=2"},
        ConversionCase{"LF CR is two breaks", "1 a=1\n\r2 b=2\n", "a=1|b=2"},
        ConversionCase{"NUL ends the text", "1 a=1\n2 b=2\0003 c=3\n"s, "a=1, b=2"},
        ConversionCase{"empty file", "", ""},
        // Names
        ConversionCase{"reserved and literal-like column names quoted",
                       "1 order=1\n2 Key = 'x'\n3  0x41=2\n4 1e5=3\n5 _utf8mb4=4\n",
                       "`order`=1, `Key` = 'x',  `0x41`=2, `1e5`=3, `_utf8mb4`=4"},
        ConversionCase{"other names stay byte for byte",
                       "1 orders=1\n2 `key`=2\n3 0X41=3\n4 1e=4\n5 _foo=5\n6 \xD0\xB3=6\n",
                       "orders=1, `key`=2, 0X41=3, 1e=4, _foo=5, \xD0\xB3=6"},
        // A byte order mark
        ConversionCase{"byte order mark before asterisks", "\xEF\xBB\xBF*****\n1 a=1\n", "a=1"},
        ConversionCase{"byte order mark before a line without token",
                       "\xEF\xBB\xBF"
                       "a=1\n",
                       "a=1"},
        ConversionCase{"byte order mark alone", "\xEF\xBB\xBF", ""},
        ConversionCase{"byte order mark only at the start", "1 a='\xEF\xBB\xBF'\n",
                       "a='\xEF\xBB\xBF'"}),
    CaseName{});

// The last call shows that the USE line depends on the database name alone: it is written even
// when the input has no record.
TEST_F(ConverterTest, NamesAreTrimmedAndBlankDatabaseGivesNoUseLine) {
    EXPECT_EQ(Convert("1 a=1\n", " \tbooks\r\n", "  lib "),
              "USE lib;\r\nINSERT INTO books\r\n  SET a=1;\r\n");
    EXPECT_EQ(Convert("1 a=1\n", "lib.books", " \t "), "INSERT INTO lib.books\r\n  SET a=1;\r\n");
    EXPECT_EQ(Convert("", "books", "lib"), "USE lib;\r\n");
}

TEST_F(ConverterTest, BlankTableNameFailsBeforeAnyFileIsTouched) {
    WriteAll(Path("out.sql"), "old");
    TDQuenlo converter;
    // The input does not exist, so a run that tried to open it before looking at the table name
    // would have nothing to read; the expected outcome is the plain return value -1.
    converter.RUSMARCFileName = Path("missing.txt").string();
    converter.MySQLFileName = Path("out.sql").string();
    converter.TableName = " \t ";
    bool reported = false;
    // The assignment is also the return value: the callback notes that it was called and at the
    // same time asks to stop.
    converter.OnProcess = [&reported](std::int64_t, std::int64_t) { return reported = true; };
    EXPECT_EQ(converter.Convert(), -1);
    EXPECT_FALSE(reported);
    EXPECT_EQ(ReadAll(Path("out.sql")), "old");
}

// Names become part of the statements, where a semicolon would begin another one. A table may
// carry one database qualifier, as "lib.books" does in the test above, but "a.b.c" has a part too
// many, and a database name takes no dot at all.
TEST_F(ConverterTest, InvalidNamesAreRefusedWithTheNameQuoted) {
    struct {
        const char* Table;
        const char* Database;
        const char* Message;
    } cases[] = {
        {"books; DROP TABLE x", "", "Invalid table name \"books; DROP TABLE x\""},
        {"a.b.c", "", "Invalid table name \"a.b.c\""},
        {"books", "lib; DROP DATABASE lib", "Invalid database name \"lib; DROP DATABASE lib\""},
        {"books", "lib.x", "Invalid database name \"lib.x\""},
    };
    for (const auto& c : cases) {
        // Written anew for each case, so that a script left by one case cannot influence the check
        // of the next.
        WriteAll(Path("out.sql"), "old");
        try {
            Convert("1 a=1\n", c.Table, c.Database);
            ADD_FAILURE() << "accepted " << c.Table << " / " << c.Database;
        } catch (const EQuenloError& error) {
            EXPECT_STREQ(error.what(), c.Message);
        }
        EXPECT_EQ(ReadAll(Path("out.sql")), "old");
    }
}

// Lines are counted over the whole file, separators included: a=1 is 1, the asterisks 2, b 3 and c
// 4. CR LF counts as one break. The message ends with the refused line itself, its tab shown as
// \x09, while Reason holds the bare cause.
TEST_F(ConverterTest, RefusedLineNamesFileAndLineAndWritesNothing) {
    std::optional<ERefusedLine> error = Refused("1 a=1\n*****\n1 b='x'\r\n2 c='y' OR 1=1\t\n");
    ASSERT_TRUE(error) << "accepted";
    EXPECT_EQ(error->Line, 4);
    EXPECT_EQ(error->Reason, "text after the closing apostrophe");
    EXPECT_EQ(std::string(error->what()),
              "Cannot convert file \"" + Path("in.txt").string() +
                  "\". Line 4: text after the closing apostrophe: 2 c='y' OR 1=1\\x09");
    // Nothing else may remain in the directory, such as a partly written script under another
    // name.
    EXPECT_EQ(Listing(), "in.txt out.sql");
}

// A callback that asks to stop from report number stopFrom on, as the window's stop flag does.
struct StopRecorder {
    // Counted from 1. A number above the count of reports makes the recorder only listen; the
    // tests below use 1000 for that.
    int StopFrom;
    std::vector<std::pair<std::int64_t, std::int64_t>> Reports;
    bool operator()(std::int64_t position, std::int64_t max) {
        Reports.emplace_back(position, max);
        // The current report has just been added, so size() is its number: with StopFrom 3 the
        // calls return false, false, true, and true from then on.
        return static_cast<int>(Reports.size()) >= StopFrom;
    }
};

// Going by the reports listed in the next test, a run gives one after loading, one per record and
// one at the end, so these four records give six. Stop number 6 therefore comes when all records
// are written, and 7 is never reached; both leave four.
TEST_F(ConverterTest, StopLeavesTheRecordsWrittenBeforeTheReport) {
    const std::string input = "1 a=1\n*****\n1 a=2\n*****\n1 a=3\n*****\n1 a=4\n";
    for (int stopFrom = 1; stopFrom <= 7; ++stopFrom) {
        SCOPED_TRACE("stop from report " + std::to_string(stopFrom));
        StopRecorder recorder{stopFrom, {}};
        TDQuenlo converter;
        Prepare(converter, input);
        converter.OnProcess = std::ref(recorder);
        EXPECT_EQ(converter.Convert(), 0);
        // Reports 1 and 2 cannot stop; a stop at report k + 2 leaves k records.
        std::int64_t expected = std::min(4, std::max(1, stopFrom - 2));
        EXPECT_EQ(converter.RecordCount(), expected);
        std::string script = ReadAll(Path("out.sql"));
        std::string last = "a=" + std::to_string(expected) + ";\r\n";
        // The two checks together pin the cut: the script ends with the complete statement of the
        // last expected record, and nothing of the following record has been written.
        EXPECT_EQ(script.substr(script.size() - last.size()), last);
        EXPECT_EQ(script.find("a=" + std::to_string(expected + 1)), std::string::npos);
    }
}

// Max is the number of the last line counted from 0, thus one less than the number of lines. After
// the first record the estimate is 25 bytes * 2 lines / 12 bytes, about 4 lines, which gives Max
// 3. The exact count of 5 lines then gives 4.
TEST_F(ConverterTest, ReportsCountConsumedLines) {
    StopRecorder recorder{1000, {}};
    TDQuenlo converter;
    Prepare(converter, "1 a=1\n*****\n\n1 b=2\n2 c=3\n");
    // std::ref passes the recorder itself; a copy inside the callback would collect the reports,
    // and recorder.Reports would stay empty.
    converter.OnProcess = std::ref(recorder);
    converter.Convert();
    using Report = std::pair<std::int64_t, std::int64_t>;
    // After loading (Max bounded by the 25 bytes, a line taking at least one), after the first
    // record (12 bytes for 2 lines: about 4 lines in all), after the second (the empty one is
    // skipped; the end is reached, and Max is exact), and at the end, one past Max.
    EXPECT_EQ(recorder.Reports, (std::vector<Report>{{0, 24}, {2, 3}, {5, 4}, {5, 4}}));
}

// Follows the same rule as above with 0 bytes, 0 - 1 = -1, so code that shows progress has to cope
// with a negative Max.
TEST_F(ConverterTest, EmptyInputReportsMaxMinusOne) {
    StopRecorder recorder{1000, {}};
    TDQuenlo converter;
    Prepare(converter, "");
    converter.OnProcess = std::ref(recorder);
    EXPECT_EQ(converter.Convert(), 0);
    ASSERT_FALSE(recorder.Reports.empty());
    // The braces give both numbers the type std::int64_t, so that make_pair builds the same pair
    // type as the one stored in Reports.
    EXPECT_EQ(recorder.Reports.front(), std::make_pair(std::int64_t{0}, std::int64_t{-1}));
    EXPECT_EQ(ReadAll(Path("out.sql")), "");
}

TEST_F(ConverterTest, RejectedRecordsAreHandedOverWithTheirOriginalBytes) {
    TDQuenlo converter;
    Prepare(converter,
            "1 a=1\r\n*****\r\n1 a=2\r\n2 b=NOW()\r\n3 c='x'\r\n*****\r\n1 a=3\n2 b='open");
    std::vector<std::string> rejected;
    // The parts are put into a string of the test's own during the call, so nothing is kept that
    // refers to the record after the callback returns.
    converter.OnReject = [&rejected](const TRejectedRecord& record) {
        rejected.push_back(std::to_string(record.FirstLine) + "/" + std::to_string(record.Line) +
                           " " + std::string(record.Reason) + ": " + std::string(record.Text));
    };
    EXPECT_EQ(converter.Convert(), 0);
    EXPECT_EQ(ReadAll(Path("out.sql")), "INSERT INTO t\r\n  SET a=1;\r\n");
    EXPECT_EQ(rejected,
              (std::vector<std::string>{"3/4 not a quoted string, number, NULL, TRUE or FALSE: 1 "
                                        "a=2\r\n2 b=NOW()\r\n3 c='x'\r\n",
                                        "7/8 quoted value not closed: 1 a=3\n2 b='open"}));
}

// Neither the loaded text nor the old script may survive into the second run: the expected script
// holds a=2 alone, not appended to a=1.
TEST_F(ConverterTest, SecondRunReadsTheInputAnew) {
    TDQuenlo converter;
    Prepare(converter, "1 a=1\n");
    converter.Convert();
    WriteAll(Path("in.txt"), "1 a=2\n");
    converter.Convert();
    EXPECT_EQ(ReadAll(Path("out.sql")), "INSERT INTO t\r\n  SET a=2;\r\n");
}

// SET NAMES has to precede USE because it tells the server how to read the bytes that follow, and
// a database name may already hold some outside ASCII.
TEST_F(ConverterTest, CharsetLineComesFirst) {
    TDQuenlo converter;
    Prepare(converter, "1 a=1\n");
    converter.DatabaseName = "lib";
    converter.CharsetName = "cp1251";
    converter.Convert();
    EXPECT_EQ(ReadAll(Path("out.sql")),
              "SET NAMES cp1251;\r\nUSE lib;\r\nINSERT INTO t\r\n  SET a=1;\r\n");
}

// Names in a single-byte character set: a byte that the server's lexer does not take in a bare
// name gets the name backticks, the table's and the database's too; a byte that the set has no
// character for refuses the line, or the run for a table or database name.
TEST_F(ConverterTest, NamesAreWrittenAsTheCharsetLetsTheServerReadThem) {
    TDQuenlo converter;
    // The last byte of the third name is written \x62, the letter b, because a plain b after \xA0
    // would be taken as another hex digit.
    Prepare(converter, "1 \xE8\xED\xE2\xB9=1\n2 \xE8\xED\xE2=2\n3 a\xA0\x62=3\n*****\n");
    converter.CharsetName = "cp1251";
    converter.TableName = "t\xAB";
    converter.DatabaseName = "\xE1\xE4";
    converter.Convert();
    EXPECT_EQ(ReadAll(Path("out.sql")),
              "SET NAMES cp1251;\r\nUSE \xE1\xE4;\r\nINSERT INTO `t\xAB`\r\n"
              "  SET `\xE8\xED\xE2\xB9`=1, \xE8\xED\xE2=2, `a\xA0\x62`=3;\r\n");
    // Multi-row statements name their columns once in a list and not in SET, so the quoting is
    // checked there separately.
    converter.ExtendedInsert = true;
    converter.MaxStatement = 1000;
    converter.Convert();
    EXPECT_NE(ReadAll(Path("out.sql")).find("(`\xE8\xED\xE2\xB9`, \xE8\xED\xE2, `a\xA0\x62`)"),
              std::string::npos);
    // Options stay set on the converter between runs; the rest of the test wants the plain form
    // again.
    converter.ExtendedInsert = false;

    converter.TableName = "t";
    converter.DatabaseName = "";
    WriteAll(Path("in.txt"), "1 a=1\n2 b\x98=2\n*****\n");
    try {
        converter.Convert();
        ADD_FAILURE() << "a name the server cannot read was let through";
    } catch (const ERefusedLine& error) {
        EXPECT_EQ(error.Line, 2);
        EXPECT_NE(error.Reason.find("no character in the script's character set"),
                  std::string::npos);
    }
    converter.DatabaseName = "d\x98";
    EXPECT_THROW(converter.Convert(), EQuenloError);
}

// The parts of a qualified name are judged one by one: in select.books only the first gets
// backticks. In `a.b`.group the dot inside the backticks belongs to the name and the one after
// them separates database from table. Names that need no quoting keep their spelling, as Lib does.
TEST_F(ConverterTest, TableAndDatabaseNamesAreQuotedWhereTheServerNeedsIt) {
    EXPECT_EQ(Convert("1 a=1\n", "order", "key"),
              "USE `key`;\r\nINSERT INTO `order`\r\n  SET a=1;\r\n");
    EXPECT_EQ(Convert("1 a=1\n", "select.books", "Lib"),
              "USE Lib;\r\nINSERT INTO `select`.books\r\n  SET a=1;\r\n");
    EXPECT_EQ(Convert("1 a=1\n", "`a.b`.group"), "INSERT INTO `a.b`.`group`\r\n  SET a=1;\r\n");
    // "value" is a name, but not right after INSERT INTO; a column or database keeps it bare.
    EXPECT_EQ(Convert("1 value=1\n", "Value", "value"),
              "USE value;\r\nINSERT INTO `Value`\r\n  SET value=1;\r\n");
}

// A record that sets a column again would be refused by the server: the run is refused, naming
// both lines, and writes nothing.
TEST_F(ConverterTest, RepeatedColumnIsRefusedNamingBothLines) {
    std::optional<ERefusedLine> error =
        Refused("1 a=1\n*****\n1 title='x'\n2 author='A'\n3 `AUTHOR`='B'\n");
    ASSERT_TRUE(error) << "accepted";
    EXPECT_EQ(error->Line, 5);
    EXPECT_EQ(error->Reason, "column '`AUTHOR`' is set again; first set on line 4");
}

TEST_F(ConverterTest, RepeatedColumnRecordsAreRejectedLikeRefusedLines) {
    TDQuenlo converter;
    Prepare(converter, "1 a=1\n*****\n1 a=2\n2 A=3\n*****\n1 a=4\n");
    std::vector<std::string> rejected;
    converter.OnReject = [&rejected](const TRejectedRecord& record) {
        rejected.push_back(std::to_string(record.Line) + " " + std::string(record.Reason) + ": " +
                           std::string(record.Text));
    };
    EXPECT_EQ(converter.Convert(), 0);
    EXPECT_EQ(ReadAll(Path("out.sql")),
              "INSERT INTO t\r\n  SET a=1;\r\nINSERT INTO t\r\n  SET a=4;\r\n");
    EXPECT_EQ(rejected, (std::vector<std::string>{
                            "4 column 'A' is set again; first set on line 3: 1 a=2\n2 A=3\n"}));
}

struct JoinCase {
    const char* Name;
    std::string Input;
    // Held as a std::string because one case has a NUL within the separator and passes its length
    // of 5 explicitly.
    std::string Separator;
    std::string Set;
};

class JoinTest : public ConverterTest, public ::testing::WithParamInterface<JoinCase> {};

// Setting JoinRepeated, even to an empty string, turns the refusal of repeated columns into
// joining; one case expects 'a' and 'c' to become 'ac'.
TEST_P(JoinTest, JoinsTheValuesOfARepeatedColumn) {
    TDQuenlo converter;
    Prepare(converter, GetParam().Input);
    converter.JoinRepeated = GetParam().Separator;
    EXPECT_EQ(converter.Convert(), 0);
    EXPECT_EQ(ReadAll(Path("out.sql")), "INSERT INTO t\r\n  SET " + GetParam().Set + ";\r\n");
}

// The joined value stands where the column was first set, under its first spelling, and is one
// quoted string even if it began with a number. NULL adds neither text nor separator: NULL, 'x',
// null, 'y' with "/" give 'x/y'. Only when all values are NULL does the column stay NULL. The
// separator is escaped like a value, so a backslash in it comes out doubled.
INSTANTIATE_TEST_SUITE_P(
    Records, JoinTest,
    ::testing::Values(
        JoinCase{"two authors",
                 "1 title='12 chairs'\n2 author='Ilf'\n3 year=1928\n4 author='Petrov'\n", "; ",
                 "title='12 chairs', author='Ilf; Petrov', year=1928"},
        JoinCase{"escaped text stays escaped", "1 a='O'Brien'\n2 A='C:\\'\n", " \\ ",
                 "a='O\\'Brien \\\\ C:\\\\'"},
        JoinCase{"separator escaped", "1 a='x'\n2 a='y'\n", "'", "a='x\\'y'"},
        // Bytes the client would drop or stop at go as escapes; a tab stays as it is.
        JoinCase{"line ends, NUL and Ctrl-Z in the separator escaped", "1 a='x'\n2 a='y'\n",
                 std::string("\r\n\0\x1A\t", 5), "a='x\\r\\n\\0\\Z\ty'"},
        JoinCase{"numbers, TRUE and FALSE as written", "1 a=1.5e3\n2 a=TRUE\n3 a='x'\n4 a=false\n",
                 ",", "a='1.5e3,TRUE,x,false'"},
        JoinCase{"NULL gives nothing", "1 a=NULL\n2 a='x'\n3 a=null\n4 a='y'\n", "/", "a='x/y'"},
        JoinCase{"all NULL stays NULL", "1 b=1\n2 a=NULL\n3 a=NULL\n", "/", "b=1, a=NULL"},
        JoinCase{"column quoted and kept where first set", "1 key='a'\n2 b=2\n3 `KEY`='c'\n", "",
                 "`key`='ac', b=2"},
        JoinCase{"records without repeats untouched", "1 a=1\n2 b = 'x'\n", ",", "a=1, b = 'x'"}),
    CaseName{});

// Records mostly set the columns of the record before in the same order, and the converter reuses
// what it found for them. A record must come out as it would alone, whatever the records before
// it, also where it follows them for a while and then differs.
struct FollowCase {
    const char* Name;
    std::string Input; // records, each ended by "*****\n"
    // Empty means that no character set is named; the script then has no SET NAMES line.
    std::string Charset = "";
};

// What a run gives of an export.
struct FollowOutcome {
    std::string Script;           // without its SET NAMES line
    std::string Rejected;         // "LINE REASON: TEXT" of each rejected record
    std::string MultiRowRejected; // the same with multi-row statements
    std::string Problems;         // "LINE REASON" of each problem the check finds
};

class FollowTest : public ConverterTest, public ::testing::WithParamInterface<FollowCase> {
protected:
    // Takes one input through single-row conversion, multi-row conversion and the check. Both
    // conversions use the same converter on purpose, so that the second also starts with whatever
    // the first one left in it.
    FollowOutcome Run(const std::string& input, const std::optional<std::string>& join) {
        FollowOutcome outcome;
        TDQuenlo converter;
        Prepare(converter, input);
        converter.CharsetName = GetParam().Charset;
        converter.JoinRepeated = join;
        std::string* rejected = &outcome.Rejected;
        // The pointer is captured by reference: pointing it at another string later redirects the
        // reports without setting a new callback. Pointer and outcome are locals, so the callback
        // is good only until Run returns.
        converter.OnReject = [&rejected](const TRejectedRecord& record) {
            *rejected += std::to_string(record.Line) + " " + std::string(record.Reason) + ": " +
                         std::string(record.Text);
        };
        converter.Convert();
        // Read before the second conversion, which writes to the same out.sql. The multi-row
        // script itself is not compared, only its rejected records.
        outcome.Script = ReadAll(Path("out.sql"));
        if (!GetParam().Charset.empty()) {
            // Each run writes its own SET NAMES line, so scripts of single records could not be
            // strung together and compared with the whole one unless it is cut off. The + 1 takes
            // the line feed along.
            outcome.Script.erase(0, outcome.Script.find('\n') + 1);
        }
        rejected = &outcome.MultiRowRejected;
        converter.ExtendedInsert = true;
        converter.Convert();

        // The check gets the character set but not the joining option, so its problems are
        // expected to be the same in both rounds of the test.
        TExportCheck check;
        check.CharsetName = GetParam().Charset;
        check.OnProblem = [&outcome](const TCheckProblem& problem) {
            outcome.Problems +=
                std::to_string(problem.Line) + " " + std::string(problem.Reason) + "\n";
        };
        check.Check(converter.RUSMARCFileName);
        return outcome;
    }
};

// The expected values come from the converter itself, run on one record at a time, so a new case
// needs only an input. What a record should look like is settled by the other suites; here only
// the influence of earlier records is looked for.
TEST_P(FollowTest, RecordComesOutAsIfAlone) {
    const std::string& input = GetParam().Input;
    for (const auto& join : {std::optional<std::string>(), std::optional<std::string>(";")}) {
        SCOPED_TRACE(join ? "values joined" : "records refused");
        FollowOutcome alone;
        std::size_t start = 0;
        std::size_t linesBefore = 0;
        while (start < input.size()) {
            // 6 is the length of "*****\n". Each record of a case has to end with exactly these
            // bytes: without them find gives npos, and adding 6 wraps around to a position near
            // the start.
            const std::size_t end = input.find("*****\n", start) + 6;
            const std::string record = input.substr(start, end - start);
            // Blank lines keep the record's line numbers and give it nothing to follow.
            const FollowOutcome one = Run(std::string(linesBefore, '\n') + record, join);
            alone.Script += one.Script;
            alone.Rejected += one.Rejected;
            alone.Problems += one.Problems;
            linesBefore += static_cast<std::size_t>(std::count(record.begin(), record.end(), '\n'));
            start = end;
        }
        const FollowOutcome whole = Run(input, join);
        EXPECT_EQ(whole.Script, alone.Script);
        EXPECT_EQ(whole.Rejected, alone.Rejected);
        // Compared with the single-row result, which also shows that the statement form has no say
        // in which records are rejected.
        EXPECT_EQ(whole.MultiRowRejected, alone.Rejected);
        EXPECT_EQ(whole.Problems, alone.Problems);
    }
}

// Gives a record with the columns c0=0 to c39=39, followed by the lines in more and the closing
// asterisks. Each line in more has to bring its own line feed, or the asterisks would join it and
// not end the record.
std::string ManyColumns(std::string_view more) {
    std::string record;
    for (int i = 0; i < 40; ++i) {
        record += "1 c" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    }
    return record + std::string(more) + "*****\n";
}

// In many cases the first record sets the pattern and later ones leave it at a chosen point: a
// repeat inside or after the shared columns, another spelling, a refused line, more or fewer
// columns. The last case has the bytes of the CP1251 one without its character set: there \xE1 and
// \xC1 are two cases of one letter, here they are different names.
INSTANTIATE_TEST_SUITE_P(
    Records, FollowTest,
    ::testing::Values(
        FollowCase{"same columns in the same order",
                   "1 a=1\n2 b='x'\n*****\n1 a=2\n2 b='y'\n*****\n1 a=3\n2 b='z'\n*****\n"},
        FollowCase{
            "repeat after the shared columns",
            "1 a=1\n2 b=2\n3 c=3\n*****\n1 a=1\n2 b=2\n3 a=3\n*****\n1 a=1\n2 b=2\n3 c=3\n*****\n"},
        FollowCase{"repeat among the shared columns",
                   "1 a=1\n2 b=2\n3 a=3\n4 c=4\n*****\n1 a=5\n2 b=6\n3 a=7\n4 c=8\n*****\n"
                   "1 a=9\n2 b=1\n3 a=2\n*****\n1 a=9\n2 b=1\n3 c=2\n*****\n"},
        FollowCase{"same name in another letter case",
                   "1 a=1\n2 b=2\n*****\n1 a=1\n2 A=2\n*****\n1 A=1\n2 b=2\n*****\n"
                   "1 a=1\n2 `B`=2\n3 b=3\n*****\n"},
        FollowCase{"backticks needed only where the record differs",
                   "1 a=1\n2 b=2\n*****\n1 a=1\n2 order=2\n3 b=3\n*****\n"
                   "1 a=1\n2 order=2\n3 ORDER=4\n*****\n"},
        FollowCase{"backticks needed in the shared columns",
                   "1 key=1\n2 1e5=2\n*****\n1 key=3\n2 1e5=4\n*****\n1 key=5\n2 `key`=6\n*****\n"},
        FollowCase{"more and fewer columns than the record before",
                   "1 a=1\n2 b=2\n*****\n1 a=1\n2 b=2\n3 c=3\n4 a=4\n*****\n1 a=1\n*****\n"
                   "1 a=1\n2 b=2\n3 c=3\n4 c=4\n*****\n"},
        FollowCase{"names that start like the expected one",
                   "1 title='x'\n2 b=1\n*****\n1 titles='y'\n2 title='z'\n3 b=2\n*****\n"
                   "1 title ='x'\n2 \tb=2\n3 b$=3\n4 b=4\n*****\n"},
        FollowCase{"backticked spelling of the expected name",
                   "1 `a`=1\n2 b=2\n*****\n1 a=1\n2 `b`=2\n*****\n1 `a`=1\n2 `b`x=2\n*****\n"
                   "1 `a`=1\n2 `a`=2\n*****\n"},
        FollowCase{"refused line in a following record",
                   "1 a=1\n2 b=2\n3 c=3\n*****\n1 a=1\n2 b=NOW()\n3 c=3\n4 a=4\n*****\n"
                   "1 a=1\n2 b=2\n3 c=3\n4 a=0\n*****\n"},
        FollowCase{"many columns",
                   ManyColumns("") + ManyColumns("2 C0=1\n") + ManyColumns("2 c40=1\n") +
                       ManyColumns("2 c40=1\n3 c41=1\n4 C40=2\n") + ManyColumns("")},
        FollowCase{
            "Cyrillic letter case of CP1251",
            "1 \xC0=1\n2 \xE1=2\n*****\n1 \xC0=1\n2 \xC1=2\n*****\n1 \xC0=1\n2 \xE0=2\n*****\n",
            "cp1251"},
        FollowCase{"Latin, Greek and Armenian letter case in UTF-8, the Kelvin sign apart",
                   "1 \xC3\xA9=1\n2 \xCF\x89=2\n*****\n1 \xC3\xA9=1\n2 \xC3\x89=2\n*****\n"
                   "1 \xCF\x89=1\n2 \xCE\xA9=2\n3 \xD5\xA1=3\n4 \xD4\xB1=4\n*****\n"
                   "1 k=1\n2 \xE2\x84\xAA=2\n3 e=3\n4 \xC3\xA9=4\n*****\n"},
        FollowCase{"letter case of KOI8-U",
                   "1 \xC9\xCD\xD1=1\n2 \xE9\xED\xF1=2\n*****\n1 \xA4=1\n2 \xB4=2\n*****\n",
                   "koi8u"},
        FollowCase{"letter case of Latin-1", "1 \xE9=1\n2 \xC9=2\n*****\n1 \xE9=1\n2 e=2\n*****\n",
                   "latin1"},
        FollowCase{"names with bytes a bare CP1251 name cannot hold",
                   "1 \xE8\xED\xE2\xB9=1\n2 a=2\n*****\n1 \xE8\xED\xE2\xB9=1\n2 b\x98=2\n*****\n"
                   "1 \xE8\xED\xE2\xB9=1\n2 \xC8\xCD\xC2\xB9=2\n*****\n",
                   "cp1251"},
        FollowCase{
            "the same bytes in UTF-8 are no letters",
            "1 \xC0=1\n2 \xE1=2\n*****\n1 \xC0=1\n2 \xC1=2\n*****\n1 \xC0=1\n2 \xE0=2\n*****\n"}),
    CaseName{});

// An export of more column names than are kept from record to record: those kept are dropped,
// and the names after them are judged anew.
TEST_F(ConverterTest, NamesBeyondThoseKeptAreJudgedAnew) {
    std::string input;
    for (const char* prefix : {"c", "d"}) {
        for (int i = 0; i < 40000; ++i) {
            input += "1 " + std::string(prefix) + std::to_string(i) + "=1\n";
        }
        input += "*****\n";
    }
    input += "1 c5=1\n2 order=2\n*****\n1 d7=1\n2 D7=2\n*****\n";
    TDQuenlo converter;
    Prepare(converter, input);
    try {
        converter.Convert();
        ADD_FAILURE() << "a column set twice was let through";
    } catch (const ERefusedLine& error) {
        EXPECT_EQ(error.Line, 80007);
        EXPECT_EQ(error.Reason, "column 'D7' is set again; first set on line 80006");
    }
    // With joining on, the same input goes through to the end, so the records after the large ones
    // can be looked at. Only the tail is compared, as the rest of the script is very long.
    converter.JoinRepeated = ";";
    EXPECT_EQ(converter.Convert(), 0);
    EXPECT_TRUE(
        ReadAll(Path("out.sql"))
            .ends_with(
                "INSERT INTO t\r\n  SET c5=1, `order`=2;\r\nINSERT INTO t\r\n  SET d7='1;2';\r\n"));
}

// The first column name that is not UTF-8 while names are compared in UTF-8 is noted, by the
// conversion and the check alike, for the warning that suggests --charset.
TEST_F(ConverterTest, NotesTheFirstColumnNameThatIsNotUtf8) {
    struct {
        const char* Input;
        const char* Charset;
        std::int64_t Line;
    } cases[] = {
        {"1 a=1\n*****\n1 a='\xE0'\n2 \xE0\xE2=3\n3 \xC0=4\n", "", 4},
        {"1 \xD0\xB0=1\n2 b='\xE0\xE2'\n", "", 0},
        {"1 a=1\n2 \xE0\xE2=3\n", "cp1251", 0},
        {"1 a=1\n2 \xE0\xE2=3\n", "utf8mb4", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Input);
        TDQuenlo converter;
        Prepare(converter, c.Input);
        converter.CharsetName = c.Charset;
        converter.Convert();
        EXPECT_EQ(converter.NotUtf8NameLine(), c.Line);
        TExportCheck check;
        check.CharsetName = c.Charset;
        EXPECT_EQ(check.Check(converter.RUSMARCFileName).NotUtf8NameLine, c.Line);
    }
}

// One converter, several runs: the letter case of each run decides which names are one column.
TEST_F(ConverterTest, EachRunComparesNamesInItsOwnLetterCase) {
    TDQuenlo converter;
    Prepare(converter, "1 \xC0=1\n2 \xE0=2\n*****\n");
    for (const char* charset : {"", "cp1251", ""}) {
        SCOPED_TRACE(charset);
        converter.CharsetName = charset;
        if (*charset == '\0') {
            EXPECT_EQ(converter.Convert(), 0);
            EXPECT_EQ(converter.RecordCount(), 1);
        } else {
            EXPECT_THROW(converter.Convert(), ERefusedLine);
        }
    }
}

} // namespace
