#include <algorithm>
#include <random>
#include <vector>

#include "ServerReading.h"
#include "TestFiles.h"
#include "quenlo/DQuenlo.h"

using namespace quenlo;

namespace {

// A multi-row script makes a strict session strict for every table, and puts the mode back at
// its end.
const std::string kStrictAllTables =
    "SET @OLD_SQL_MODE = @@SQL_MODE, SQL_MODE = IF(FIND_IN_SET('STRICT_TRANS_TABLES', "
    "@@SQL_MODE) > 0, CONCAT(@@SQL_MODE, ',STRICT_ALL_TABLES'), @@SQL_MODE);\r\n";
const std::string kOldSqlMode = "SET SQL_MODE = @OLD_SQL_MODE;\r\n";

class LoadOptionsTest : public TempDirTest {
protected:
    // Converts input with the given maximum statement size (0: one INSERT a record) and returns
    // the script; a multi-row script without its sql_mode lines, which it must have before its
    // statements and after everything else.
    std::string Convert(std::string_view input, std::size_t maxStatement = 0,
                        bool transaction = false) {
        TDQuenlo converter;
        converter.RUSMARCFileName = Write("in.txt", input);
        converter.MySQLFileName = Path("out.sql").string();
        converter.TableName = "t";
        converter.DatabaseName = Database;
        converter.CharsetName = Charset;
        converter.Transaction = transaction;
        converter.JoinRepeated = Join;
        converter.ExtendedInsert = maxStatement > 0;
        converter.MaxStatement = std::max<std::size_t>(maxStatement, 1);
        converter.OnReject = OnReject;
        converter.OnProcess = OnProcess;
        EXPECT_EQ(converter.Convert(), 0);
        Records = converter.RecordCount();
        std::string script = ReadAll(Path("out.sql"));
        if (converter.ExtendedInsert) {
            const std::size_t head = script.find(kStrictAllTables);
            const std::size_t firstStatement = script.find("INSERT INTO ");
            EXPECT_TRUE(head != std::string::npos && head <= firstStatement) << script;
            EXPECT_TRUE(script.ends_with(kOldSqlMode)) << script;
            if (head != std::string::npos && script.ends_with(kOldSqlMode)) {
                script.erase(script.size() - kOldSqlMode.size());
                script.erase(head, kStrictAllTables.size());
            }
        }
        return script;
    }

    std::string Database;
    std::string Charset;
    // Without a value, a column set twice makes the record invalid; with one, the values are
    // joined by it.
    std::optional<std::string> Join;
    // When set, it is given each invalid record, which is then skipped; when empty, the first one
    // ends the run with an exception.
    TRejectEvent OnReject;
    TProcessEvent OnProcess;
    std::int64_t Records = 0;
};

// Far above the size of the scripts made with it here, so no statement is split for its length.
constexpr std::size_t kLarge = 1 << 20;

TEST_F(LoadOptionsTest, TransactionComesAfterNamesAndUseAndEndsTheScript) {
    Database = "lib";
    Charset = "utf8mb4";
    EXPECT_EQ(Convert("1 a=1\n*****\n1 a=2\n", 0, true),
              "SET NAMES utf8mb4;\r\nUSE lib;\r\nSTART TRANSACTION;\r\n"
              "INSERT INTO t\r\n  SET a=1;\r\n"
              "INSERT INTO t\r\n  SET a=2;\r\n"
              "COMMIT;\r\n");
    Database.clear();
    Charset.clear();
    EXPECT_EQ(Convert("", 0, true), "START TRANSACTION;\r\nCOMMIT;\r\n");
    EXPECT_EQ(Convert("1 a=1\n", kLarge, true),
              "START TRANSACTION;\r\nINSERT INTO t (a) VALUES\r\n(1);\r\nCOMMIT;\r\n");
}

TEST_F(LoadOptionsTest, MultiRowScriptIsStrictForEveryTableAndPutsTheModeBack) {
    TDQuenlo converter;
    converter.RUSMARCFileName = Write("in.txt", "1 a=1\n*****\n1 a=2\n");
    converter.MySQLFileName = Path("out.sql").string();
    converter.TableName = "t";
    converter.DatabaseName = "lib";
    converter.CharsetName = "utf8mb4";
    converter.ExtendedInsert = true;
    for (bool transaction : {false, true}) {
        converter.Transaction = transaction;
        converter.Convert();
        EXPECT_EQ(ReadAll(Path("out.sql")), "SET NAMES utf8mb4;\r\nUSE lib;\r\n" +
                                                kStrictAllTables +
                                                (transaction ? "START TRANSACTION;\r\n" : "") +
                                                "INSERT INTO t (a) VALUES\r\n(1),\r\n(2);\r\n" +
                                                (transaction ? "COMMIT;\r\n" : "") + kOldSqlMode);
    }
    // The plain script leaves the mode alone: one INSERT a record fails alike in both modes.
    converter.ExtendedInsert = false;
    converter.Convert();
    EXPECT_EQ(ReadAll(Path("out.sql")).find("SQL_MODE"), std::string::npos);
}

// MaxStatement counts the bytes of a whole statement, from INSERT to the CR LF after its
// semicolon.
struct StatementCase {
    const char* Name;
    std::string Input;
    std::size_t MaxStatement;
    std::string Script;
};

class StatementTest : public LoadOptionsTest,
                      public ::testing::WithParamInterface<StatementCase> {};

TEST_P(StatementTest, WritesExpectedStatements) {
    EXPECT_EQ(Convert(GetParam().Input, GetParam().MaxStatement), GetParam().Script);
}

// Gives c0 to c39 either as the column list of the script or as export lines such as 1 c7=7. The
// value is the column's number, so a value under the wrong column would show.
std::string ManyColumns(bool script) {
    std::string text;
    for (int i = 0; i < 40; ++i) {
        std::string column = "c" + std::to_string(i);
        text +=
            script ? (i > 0 ? ", " : "") + column : "1 " + column + "=" + std::to_string(i) + "\n";
    }
    return text;
}
// Must keep the count and the values that ManyColumns writes.
std::string ManyValues() {
    std::string text;
    for (int i = 0; i < 40; ++i) {
        text += (i > 0 ? ", " : "") + std::to_string(i);
    }
    return text;
}

// The last case in numbers: INSERT INTO t (a, b) VALUES with its line end is 29 bytes and a row is
// 9, so one row gives 38 and two give 47, over the limit of 40. The second record then starts a
// statement of its own, with its columns in its own order, b before a.
INSTANTIATE_TEST_SUITE_P(
    Inputs, StatementTest,
    ::testing::Values(
        StatementCase{"records of one column", "1 a=1\n*****\n1 a=2\n*****\n1 a=3\n", kLarge,
                      "INSERT INTO t (a) VALUES\r\n(1),\r\n(2),\r\n(3);\r\n"},
        StatementCase{"records of many columns",
                      ManyColumns(false) + "*****\n" + ManyColumns(false), kLarge,
                      "INSERT INTO t (" + ManyColumns(true) + ") VALUES\r\n(" + ManyValues() +
                          "),\r\n(" + ManyValues() + ");\r\n"},
        StatementCase{"columns are the union in order of first appearance",
                      "1 a=1\n2 b=2\n*****\n1 c=3\n2 a=4\n*****\n1 b=5\n", kLarge,
                      "INSERT INTO t (a, b, c) VALUES\r\n"
                      "(1, 2, DEFAULT),\r\n(4, DEFAULT, 3),\r\n(DEFAULT, 5, DEFAULT);\r\n"},
        StatementCase{"names compared without case and backticks, first spelling kept",
                      "1 Title='x'\n*****\n1 `title`='y'\n2 ID=2\n*****\n1 id=3\n2 TITLE='z'\n",
                      kLarge,
                      "INSERT INTO t (Title, ID) VALUES\r\n"
                      "('x', DEFAULT),\r\n('y', 2),\r\n('z', 3);\r\n"},
        StatementCase{"values quoted and escaped as in the plain script",
                      "1 a = 'O'Brien'\n2 b\t=\t'C:\\'\n3 c='\n4 d=-1.5e3\n5 e=null\n", kLarge,
                      "INSERT INTO t (a, b, c, d, e) VALUES\r\n"
                      "('O\\'Brien', 'C:\\\\', '', -1.5e3, null);\r\n"},
        StatementCase{"refused nothing: empty records skipped", "*****\n\n1 a=1\n*****\n*****\n",
                      kLarge, "INSERT INTO t (a) VALUES\r\n(1);\r\n"},
        StatementCase{"empty export", "", kLarge, ""},
        // "INSERT INTO t (a) VALUES\r\n" is 26 bytes, "(1),\r\n" 6: three rows make 44.
        StatementCase{"a statement up to the limit exactly", "1 a=1\n*****\n1 a=2\n*****\n1 a=3\n",
                      44, "INSERT INTO t (a) VALUES\r\n(1),\r\n(2),\r\n(3);\r\n"},
        StatementCase{"one byte less splits", "1 a=1\n*****\n1 a=2\n*****\n1 a=3\n", 43,
                      "INSERT INTO t (a) VALUES\r\n(1),\r\n(2);\r\n"
                      "INSERT INTO t (a) VALUES\r\n(3);\r\n"},
        // With b the first two rows would be "(1, DEFAULT),\r\n(2, 3);\r\n": 52 bytes in all.
        StatementCase{
            "new columns count the DEFAULTs they add", "1 a=1\n*****\n1 a=2\n2 b=3\n", 51,
            "INSERT INTO t (a) VALUES\r\n(1);\r\nINSERT INTO t (a, b) VALUES\r\n(2, 3);\r\n"},
        StatementCase{"a record larger than the limit goes alone",
                      "1 a=1\n*****\n1 a='" + std::string(100, 'x') + "'\n*****\n1 a=3\n", 40,
                      "INSERT INTO t (a) VALUES\r\n(1);\r\n"
                      "INSERT INTO t (a) VALUES\r\n('" +
                          std::string(100, 'x') +
                          "');\r\n"
                          "INSERT INTO t (a) VALUES\r\n(3);\r\n"},
        StatementCase{"a split statement starts with the record's own columns",
                      "1 a=1\n2 b=2\n*****\n1 b=3\n2 a=4\n", 40,
                      "INSERT INTO t (a, b) VALUES\r\n(1, 2);\r\n"
                      "INSERT INTO t (b, a) VALUES\r\n(3, 4);\r\n"}),
    CaseName{});

// A record of the model: each column with its value as the export writes it and as the script
// must hold it.
struct ModelField {
    std::string Column;
    std::string Written;
    std::string Escaped;
};
using ModelRecord = std::vector<ModelField>;

// Takes off the backticks and lowers A to Z only. Other bytes stay as they are, so a name like
// дата must be given to the model in one letter case.
std::string Folded(std::string_view name) {
    if (name.size() >= 2 && name.front() == '`') {
        name = name.substr(1, name.size() - 2);
    }
    std::string folded(name);
    for (char& c : folded) {
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return folded;
}

// The statement a run of records makes, written the simplest way.
std::string ModelStatement(const std::vector<ModelRecord>& records) {
    // The two lists run in step: names keeps the first spelling for the script, folded the form to
    // compare. A record with a, then one with A and b, give the list (a, b).
    std::vector<std::string> names;
    std::vector<std::string> folded;
    for (const ModelRecord& record : records) {
        for (const ModelField& field : record) {
            if (std::find(folded.begin(), folded.end(), Folded(field.Column)) == folded.end()) {
                names.push_back(field.Column);
                folded.push_back(Folded(field.Column));
            }
        }
    }
    std::string text = "INSERT INTO t (";
    for (std::size_t i = 0; i < names.size(); ++i) {
        text += (i > 0 ? ", " : "") + names[i];
    }
    text += ") VALUES\r\n";
    for (std::size_t r = 0; r < records.size(); ++r) {
        text += "(";
        for (std::size_t i = 0; i < folded.size(); ++i) {
            std::string value = "DEFAULT";
            // There is no break, so a column set twice would give its last value; the tests pass
            // records in which each column occurs once.
            for (const ModelField& field : records[r]) {
                if (Folded(field.Column) == folded[i]) {
                    value = field.Escaped;
                }
            }
            text += (i > 0 ? ", " : "") + value;
        }
        text += r + 1 < records.size() ? "),\r\n" : ");\r\n";
    }
    return text;
}

// A record too large for the limit alone goes in the plain script's form when that fits.
std::string ModelStatementWithin(const std::vector<ModelRecord>& records,
                                 std::size_t maxStatement) {
    std::string text = ModelStatement(records);
    if (records.size() == 1 && text.size() > maxStatement) {
        std::string plain = "INSERT INTO t\r\n  SET ";
        for (const ModelField& field : records[0]) {
            plain += (plain.ends_with(' ') ? "" : ", ") + field.Column + "=" + field.Escaped;
        }
        plain += ";\r\n";
        if (plain.size() <= maxStatement) {
            text = plain;
        }
    }
    return text;
}

// Each statement takes records as long as the statement stays within the limit.
std::string ModelScript(const std::vector<ModelRecord>& records, std::size_t maxStatement) {
    std::string script;
    std::vector<ModelRecord> statement;
    for (const ModelRecord& record : records) {
        statement.push_back(record);
        if (statement.size() > 1 && ModelStatement(statement).size() > maxStatement) {
            statement.pop_back();
            script += ModelStatementWithin(statement, maxStatement);
            statement.assign(1, record);
        }
    }
    return statement.empty() ? script : script + ModelStatementWithin(statement, maxStatement);
}

TEST_F(LoadOptionsTest, RandomRecordsGiveTheStatementsOfASimpleModel) {
    // Twelve spellings fold to eight names: a, b, title, c_1, c d, дата, x$ and order_. A record
    // takes up to six different ones, so with fewer than six names the loop that draws them might
    // not end.
    const char* const kColumns[] = {"a",     "A",   "`a`",   "b",    "`B`", "title",
                                    "Title", "c_1", "`c d`", "дата", "x$",  "order_"};
    const ModelField kValues[] = {{"", "1", "1"},
                                  {"", "NULL", "NULL"},
                                  {"", "-2.5e3", "-2.5e3"},
                                  {"", "'O'Brien'", "'O\\'Brien'"},
                                  {"", "'C:\\'", "'C:\\\\'"},
                                  {"", "'", "''"},
                                  {"", "'Война и мир'", "'Война и мир'"}};
    std::mt19937 random(14);
    for (int round = 0; round < 60; ++round) {
        std::vector<ModelRecord> records(1 + random() % 40);
        std::string input;
        for (ModelRecord& record : records) {
            std::vector<std::string> seen;
            const std::size_t fields = 1 + random() % 6;
            while (record.size() < fields) {
                std::string column = kColumns[random() % std::size(kColumns)];
                // Names are compared folded: a record with both a and A would be refused as
                // setting a column twice.
                if (std::find(seen.begin(), seen.end(), Folded(column)) != seen.end()) {
                    continue;
                }
                seen.push_back(Folded(column));
                ModelField field = kValues[random() % std::size(kValues)];
                field.Column = column;
                if (random() % 5 == 0) {
                    const std::string text(random() % 200, 'v');
                    field.Written = field.Escaped = "'" + text + "'";
                }
                input += "#1 " + column + "=" + field.Written + "\r\n";
                record.push_back(field);
            }
            input += "*****\r\n";
        }
        // From 20 to 619 bytes. The head for column a is 26 bytes already, so the lowest limits
        // put each record in its own statement.
        const std::size_t maxStatement = 20 + random() % 600;
        SCOPED_TRACE("round " + std::to_string(round) + ", statements of at most " +
                     std::to_string(maxStatement) + " bytes, export:\n" + input);
        EXPECT_EQ(Convert(input, maxStatement), ModelScript(records, maxStatement));
        EXPECT_EQ(Records, static_cast<std::int64_t>(records.size()));
    }
}

TEST_F(LoadOptionsTest, ColumnSetTwiceInARecordIsRefusedSkippedOrJoined) {
    const std::string input = "1 a=1\n*****\n1 a=2\n2 b=3\n3 A=4\n*****\n1 b=5\n";
    WriteAll(Path("out.sql"), "old");
    try {
        Convert(input, kLarge);
        ADD_FAILURE() << "accepted";
    } catch (const ERefusedLine& error) {
        // Lines are counted through the whole export, separators included: 3 A=4 is the fifth, 1
        // a=2 the third.
        EXPECT_EQ(error.Line, 5);
        EXPECT_EQ(error.Reason, "column 'A' is set again; first set on line 3");
    }
    EXPECT_EQ(ReadAll(Path("out.sql")), "old");

    std::vector<std::string> rejected;
    OnReject = [&rejected](const TRejectedRecord& record) {
        rejected.push_back(std::string(record.Reason) + ": " + std::string(record.Text));
    };
    // The whole second record is dropped, its valid a=2 and b=3 too; b enters the column list from
    // the third.
    EXPECT_EQ(Convert(input, kLarge), "INSERT INTO t (a, b) VALUES\r\n(1, DEFAULT),\r\n"
                                      "(DEFAULT, 5);\r\n");
    EXPECT_EQ(rejected, std::vector<std::string>{
                            "column 'A' is set again; first set on line 3: 1 a=2\n2 b=3\n3 A=4\n"});

    // Joined, the values are those of the plain script's SET list, where the column first
    // appears.
    OnReject = nullptr;
    // By column: author takes Ann and O'Brien and passes over the NULL; n has only NULLs and stays
    // NULL; year turns two numbers into one quoted string, '1983; 2001'.
    Join = "; ";
    const std::string authors = "1 author='Ann'\n2 title='T'\n3 n=NULL\n4 AUTHOR='O'Brien'\n"
                                "5 n=NULL\n6 author=NULL\n7 year=1983\n8 year=2001\n*****\n"
                                "1 author='C'\n";
    EXPECT_EQ(
        Convert(authors),
        "INSERT INTO t\r\n  SET author='Ann; O\\'Brien', title='T', n=NULL, year='1983; 2001';"
        "\r\nINSERT INTO t\r\n  SET author='C';\r\n");
    EXPECT_EQ(Convert(authors, kLarge), "INSERT INTO t (author, title, n, year) VALUES\r\n"
                                        "('Ann; O\\'Brien', 'T', NULL, '1983; 2001'),\r\n"
                                        "('C', DEFAULT, DEFAULT, DEFAULT);\r\n");
}

TEST_F(LoadOptionsTest, NamesAreQuotedAndComparedAsInThePlainScript) {
    EXPECT_EQ(Convert("1 order=1\n2 `key`=2\n3 1e5=3\n4 \xD0\xB8\xD0\xBC\xD1\x8F=4\n*****\n"
                      "1 ORDER=5\n2 \xD0\x98\xD0\x9C\xD0\xAF=6\n3 `1E5`=7\n4 key=8\n",
                      kLarge),
              "INSERT INTO t (`order`, `key`, `1e5`, \xD0\xB8\xD0\xBC\xD1\x8F) VALUES\r\n"
              "(1, 2, 3, 4),\r\n(5, 8, 7, 6);\r\n");
    // A statement that a record starts takes that record's spelling, quoted as it needs.
    EXPECT_EQ(Convert("1 a=1\n*****\n1 `order`=2\n*****\n1 ORDER=3\n2 b=4\n", 40),
              "INSERT INTO t (a) VALUES\r\n(1);\r\n"
              "INSERT INTO t (`order`) VALUES\r\n(2);\r\n"
              "INSERT INTO t\r\n  SET `ORDER`=3, b=4;\r\n");
}

TEST_F(LoadOptionsTest, RecordSkippedAsInvalidLeavesNoColumnBehind) {
    OnReject = [](const TRejectedRecord&) {};
    // The record is refused at its second line, when z has been read already; z must not stay in
    // the column list.
    EXPECT_EQ(Convert("1 a=1\n*****\n1 z=2\n2 b=NOW()\n*****\n1 b=3\n", kLarge),
              "INSERT INTO t (a, b) VALUES\r\n(1, DEFAULT),\r\n(DEFAULT, 3);\r\n");
}

// A statement of tens of thousands of columns finds each one by its name as written and as the
// server folds it, and forgets those of a record left out.
TEST_F(LoadOptionsTest, StatementOfManyColumnsFindsEveryColumn) {
    OnReject = [](const TRejectedRecord&) {};
    constexpr int kColumns = 40000;
    std::string input;
    std::string header;
    std::string first;
    for (int i = 0; i < kColumns; ++i) {
        const std::string column = "c" + std::to_string(i);
        input += "1 " + column + "=" + std::to_string(i) + "\n";
        header += (i > 0 ? ", " : "") + column;
        first += (i > 0 ? ", " : "") + std::to_string(i);
    }
    // The next record sets the last and first columns in another order and letter case; the one
    // after sets a new column and is left out; the last sets that column again.
    input += "*****\n1 C39999=1\n1 c0=2\n*****\n1 x=3\n2 y=NOW()\n*****\n1 x=4\n";
    std::string defaults;
    for (int i = 1; i < kColumns - 1; ++i) {
        defaults += ", DEFAULT";
    }
    EXPECT_EQ(Convert(input, TDQuenlo::kMaxStatementLimit),
              "INSERT INTO t (" + header + ", x) VALUES\r\n(" + first + ", DEFAULT),\r\n(2" +
                  defaults + ", 1, DEFAULT),\r\n(DEFAULT" + defaults + ", DEFAULT, 4);\r\n");
}

// A stop keeps the records written before the report, however the statements fall.
TEST_F(LoadOptionsTest, StopLeavesTheRecordsWrittenBeforeTheReport) {
    const std::string input = "1 a=1\n*****\n1 a=2\n2 b=2\n*****\n1 a=3\n*****\n1 c=4\n";
    // A limit of 1 gives each record its own statement, and so does 50, as the first two together
    // would take 53 bytes; kLarge puts them all in one.
    for (std::size_t maxStatement : {std::size_t{1}, std::size_t{50}, kLarge}) {
        for (int stopFrom = 1; stopFrom <= 7; ++stopFrom) {
            SCOPED_TRACE("stop from report " + std::to_string(stopFrom) + ", statements of " +
                         std::to_string(maxStatement));
            int reports = 0;
            OnProcess = [&reports, stopFrom](std::int64_t, std::int64_t) {
                return ++reports >= stopFrom;
            };
            const std::string script = Convert(input, maxStatement, true);
            // Stopping from report 1, 2 or 3 keeps one record, from 4 two, from 5 three, and from
            // 6 or 7 all four.
            const int kept = std::min(4, std::max(1, stopFrom - 2));
            EXPECT_EQ(Records, kept);
            std::vector<ModelRecord> records = {{{"a", "1", "1"}},
                                                {{"a", "2", "2"}, {"b", "2", "2"}},
                                                {{"a", "3", "3"}},
                                                {{"c", "4", "4"}}};
            records.resize(static_cast<std::size_t>(kept));
            // A stopped run still ends its last statement and commits.
            EXPECT_EQ(script, "START TRANSACTION;\r\n" + ModelScript(records, maxStatement) +
                                  "COMMIT;\r\n");
        }
    }
}

TEST_F(LoadOptionsTest, StatementSizeIsOneByteTo16MiB) {
    for (std::size_t size : {std::size_t{0}, TDQuenlo::kMaxStatementLimit + 1}) {
        TDQuenlo converter;
        converter.RUSMARCFileName = Write("in.txt", "1 a=1\n");
        converter.MySQLFileName = Path("out.sql").string();
        converter.TableName = "t";
        converter.ExtendedInsert = true;
        converter.MaxStatement = size;
        try {
            converter.Convert();
            ADD_FAILURE() << "accepted " << size;
        } catch (const EQuenloError& error) {
            EXPECT_EQ(std::string(error.what()), "Invalid statement size " + std::to_string(size) +
                                                     ": it must be 1 to 16777216 bytes");
        }
        EXPECT_EQ(Listing(), "in.txt");
    }
    // The upper limit itself is accepted. This call makes out.sql, so it has to come after the
    // listings above.
    EXPECT_EQ(Convert("1 a=1\n", TDQuenlo::kMaxStatementLimit),
              "INSERT INTO t (a) VALUES\r\n(1);\r\n");
}

} // namespace

// What a load is handed instead of a script.
struct HandedStatement {
    std::string Text;
    std::vector<std::string> Columns;
    std::vector<std::string> Rows;
    std::vector<std::int64_t> FirstLines;
    std::vector<std::int64_t> RecordNumbers;
    std::vector<std::string> RecordTexts;
    std::string Head;
    std::vector<std::pair<TCellKind, std::string>> Cells;
    std::vector<std::string> PlainRows; // each row alone in the plain form, from the spans
};

class StatementRowsTest : public TempDirTest {
protected:
    std::vector<HandedStatement> Load(std::string_view input, std::size_t maxStatement) {
        TDQuenlo converter;
        converter.RUSMARCFileName = Write("in.txt", input);
        converter.MySQLFileName = Path("out.sql").string();
        converter.TableName = Table;
        converter.MaxStatement = maxStatement;
        converter.TableColumns = Columns;
        converter.OnReject = OnReject;
        converter.JoinRepeated = Join;
        std::vector<HandedStatement> handed;
        converter.OnStatement = [&handed](const TStatementRows& rows) {
            HandedStatement& statement = handed.emplace_back();
            statement.Text = rows.Text;
            statement.Columns.assign(rows.Columns.begin(), rows.Columns.end());
            for (std::size_t i = 0; i < rows.RowStarts.size(); ++i) {
                const std::size_t end =
                    i + 1 < rows.RowStarts.size() ? rows.RowStarts[i + 1] : rows.Text.size();
                statement.Rows.emplace_back(
                    rows.Text.substr(rows.RowStarts[i], end - rows.RowStarts[i]));
            }
            statement.FirstLines.assign(rows.FirstLines.begin(), rows.FirstLines.end());
            statement.RecordNumbers.assign(rows.RecordNumbers.begin(), rows.RecordNumbers.end());
            statement.RecordTexts.assign(rows.RecordTexts.begin(), rows.RecordTexts.end());
            statement.Head = rows.Head;
            for (const TValueCell& cell : rows.Cells) {
                statement.Cells.emplace_back(cell.Kind, cell.Bytes);
            }
            const std::size_t width = rows.NameSpans.size();
            EXPECT_EQ(width, rows.Columns.size());
            EXPECT_EQ(rows.ValueSpans.size(), rows.Cells.size());
            for (std::size_t row = 0; row < rows.RowStarts.size(); ++row) {
                statement.PlainRows.push_back(PlainRowInsert(
                    rows.Text, rows.NameSpans, rows.ValueSpans.subspan(row * width, width)));
            }
        };
        EXPECT_EQ(converter.Convert(), 0);
        EXPECT_FALSE(std::filesystem::exists(Path("out.sql")));
        return handed;
    }

    std::string Table = "t";
    std::optional<std::vector<std::string>> Columns;
    TRejectEvent OnReject;
    std::optional<std::string> Join;
};

// Each row is found where the statement holds it, also after a record with a new column made the
// rows before it take DEFAULT, and carries its record's first line, number and bytes; a record
// the conversion refuses counts among the numbers.
TEST_F(StatementRowsTest, EachRowCarriesItsRecord) {
    std::vector<std::int64_t> refused;
    OnReject = [&refused](const TRejectedRecord& record) { refused.push_back(record.FirstLine); };
    const std::vector<HandedStatement> handed =
        Load("1 a=1\n*****\n1 a=2\n2 b='x'\n*****\n1 a=NOW()\n*****\n1 a=4\n*****\n1 a=5\n"
             "2 b='a long value that does not fit'\n",
             60);
    ASSERT_EQ(handed.size(), 3u);
    EXPECT_EQ(handed[0].Text, "INSERT INTO t (a, b) VALUES\r\n(1, DEFAULT),\r\n(2, 'x');\r\n");
    EXPECT_EQ(handed[0].Columns, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(handed[0].Rows, (std::vector<std::string>{"(1, DEFAULT),\r\n", "(2, 'x');\r\n"}));
    EXPECT_EQ(handed[0].FirstLines, (std::vector<std::int64_t>{1, 3}));
    EXPECT_EQ(handed[0].RecordNumbers, (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(handed[0].RecordTexts, (std::vector<std::string>{"1 a=1\n", "1 a=2\n2 b='x'\n"}));
    EXPECT_EQ(refused, (std::vector<std::int64_t>{6}));
    EXPECT_EQ(handed[1].Columns, (std::vector<std::string>{"a"}));
    EXPECT_EQ(handed[1].Rows, (std::vector<std::string>{"(4);\r\n"}));
    EXPECT_EQ(handed[1].FirstLines, (std::vector<std::int64_t>{8}));
    EXPECT_EQ(handed[1].RecordNumbers, (std::vector<std::int64_t>{4}));
    EXPECT_EQ(handed[2].FirstLines, (std::vector<std::int64_t>{10}));
    EXPECT_EQ(handed[2].RecordNumbers, (std::vector<std::int64_t>{5}));
    EXPECT_EQ(handed[2].RecordTexts,
              (std::vector<std::string>{"1 a=5\n2 b='a long value that does not fit'\n"}));
}

// The cells of a statement are its text's values, row after row in its columns' order: each
// kind as the server reads it, quoted text with its escapes undone (also where joined values
// put CR, LF, NUL or Ctrl-Z between them, or a value holds what ends a value in the text), and
// DEFAULT where a record lacks a column.
TEST_F(StatementRowsTest, CellsAreTheTextsValues) {
    using TCells = std::vector<std::pair<TCellKind, std::string>>;
    struct TCase {
        std::string_view Input;
        std::optional<std::string> Join;
        std::string_view Text;
        TCells Cells;
    };
    const TCase cases[] = {
        {"1 a='x'\n2 b=-12\n3 c=+7\n4 d=3.50\n5 e=.5\n6 f=1e3\n7 g=null\n8 h=TRUE\n9 i=false\n"
         "10 j=''\n11 k=123456789012345678901234567890\n",
         std::nullopt,
         "INSERT INTO t (a, b, c, d, e, f, g, h, i, j, k) VALUES\r\n"
         "('x', -12, +7, 3.50, .5, 1e3, null, TRUE, false, '', "
         "123456789012345678901234567890);\r\n",
         {{TCellKind::Text, "x"},
          {TCellKind::Whole, "-12"},
          {TCellKind::Whole, "+7"},
          {TCellKind::Decimal, "3.50"},
          {TCellKind::Decimal, ".5"},
          {TCellKind::Double, "1e3"},
          {TCellKind::Null, ""},
          {TCellKind::True, ""},
          {TCellKind::False, ""},
          {TCellKind::Text, ""},
          {TCellKind::Whole, "123456789012345678901234567890"}}},
        {"1 a='it's'\n2 b='c:\\dir\\'\n3 c='a, b), ('\n",
         std::nullopt,
         "INSERT INTO t (a, b, c) VALUES\r\n('it\\'s', 'c:\\\\dir\\\\', 'a, b), (');\r\n",
         {{TCellKind::Text, "it's"},
          {TCellKind::Text, "c:\\dir\\"},
          {TCellKind::Text, "a, b), ("}}},
        {"1 a='x'\n1 a='y'\n2 b=1\n",
         "\r\n",
         "INSERT INTO t (a, b) VALUES\r\n('x\\r\\ny', 1);\r\n",
         {{TCellKind::Text, "x\r\ny"}, {TCellKind::Whole, "1"}}},
        {"1 a=NULL\n1 a=5\n2 b=NULL\n2 b=null\n3 c=TRUE\n3 c=-1.5\n4 d=1e3\n",
         ",",
         "INSERT INTO t (a, b, c, d) VALUES\r\n('5', NULL, 'TRUE,-1.5', 1e3);\r\n",
         {{TCellKind::Text, "5"},
          {TCellKind::Null, ""},
          {TCellKind::Text, "TRUE,-1.5"},
          {TCellKind::Double, "1e3"}}},
        {"1 a='x'\n1 a='y\\'\n1 a='z'\n",
         std::string("\0\x1A", 2),
         "INSERT INTO t (a) VALUES\r\n('x\\0\\Zy\\\\\\0\\Zz');\r\n",
         {{TCellKind::Text, std::string("x\0\x1Ay\\\0\x1Az", 8)}}},
        {"1 a=1\n*****\n2 b='x'\n1 a=2\n*****\n2 b='y'\n*****\n3 c=NULL\n",
         std::nullopt,
         "INSERT INTO t (a, b, c) VALUES\r\n(1, DEFAULT, DEFAULT),\r\n(2, 'x', DEFAULT),\r\n"
         "(DEFAULT, 'y', DEFAULT),\r\n(DEFAULT, DEFAULT, NULL);\r\n",
         {{TCellKind::Whole, "1"},
          {TCellKind::Default, ""},
          {TCellKind::Default, ""},
          {TCellKind::Whole, "2"},
          {TCellKind::Text, "x"},
          {TCellKind::Default, ""},
          {TCellKind::Default, ""},
          {TCellKind::Text, "y"},
          {TCellKind::Default, ""},
          {TCellKind::Default, ""},
          {TCellKind::Default, ""},
          {TCellKind::Null, ""}}},
    };
    for (const TCase& c : cases) {
        Join = c.Join;
        const std::vector<HandedStatement> handed = Load(c.Input, 1000);
        ASSERT_EQ(handed.size(), 1u) << c.Input;
        EXPECT_EQ(handed[0].Text, c.Text);
        EXPECT_EQ(handed[0].Head, handed[0].Text.substr(0, handed[0].Text.find(") VALUES") + 1));
        EXPECT_EQ(handed[0].Cells, c.Cells) << c.Input;
    }
}

// Each row's cells are what the server reads from the row's text, over records that set other
// columns in other orders, repeat them (joined by a separator that only the escapes carry),
// and fill statements of several sizes: every byte an export's value can hold, the strings that
// end or change a value, multibyte letters, and every kind of bare value. NUL, CR and LF come
// in the separator.
TEST_F(StatementRowsTest, CellsAreWhatTheServerReadsFromTheText) {
    std::vector<std::string> values = {"''",
                                       "'it's'",
                                       "'\\'",
                                       "'a\\'b'",
                                       "'\\%\\_'",
                                       "'), ('",
                                       "'\xD0\x91\xD0\xB5\xD1\x81\\'",
                                       "NULL",
                                       "null",
                                       "TRUE",
                                       "false",
                                       "-12",
                                       "+7",
                                       ".5",
                                       "3.50",
                                       "1e3",
                                       "-2.5E-3",
                                       "123456789012345678901234567890"};
    for (int byte = 1; byte < 256; ++byte) {
        if (byte != '\n' && byte != '\r') { // line ends; the separator carries them
            values.push_back("'x" + std::string(1, static_cast<char>(byte)) + "y'");
        }
    }
    const std::string_view columns[] = {"a", "b", "c", "d", "`e f`"};
    std::mt19937 random(25);
    std::string input;
    for (int record = 0; record < 400; ++record) {
        for (int field = 0, fields = 1 + static_cast<int>(random() % 7); field < fields; ++field) {
            input += std::to_string(field + 1) + " " + std::string(columns[random() % 5]) + "=" +
                     values[random() % values.size()] + "\r\n";
        }
        input += "*****\r\n";
    }
    Join = std::string("\0\r\n\x1A'\\", 6);
    for (const std::size_t maxStatement :
         {std::size_t{200}, std::size_t{1000}, std::size_t{100000}}) {
        std::size_t rows = 0;
        for (const HandedStatement& statement : Load(input, maxStatement)) {
            const std::size_t width = statement.Columns.size();
            ASSERT_EQ(statement.Cells.size(), width * statement.Rows.size()) << statement.Text;
            for (std::size_t row = 0; row < statement.Rows.size(); ++row, ++rows) {
                const std::string& text = statement.Rows[row];
                const auto read =
                    server_reading::RowValues(std::string_view(text).substr(0, text.size() - 3));
                ASSERT_TRUE(read.has_value()) << text;
                const std::vector<std::pair<TCellKind, std::string>> cells(
                    statement.Cells.begin() + static_cast<std::ptrdiff_t>(row * width),
                    statement.Cells.begin() + static_cast<std::ptrdiff_t>((row + 1) * width));
                EXPECT_EQ(cells, *read) << text;
            }
        }
        EXPECT_EQ(rows, 400u) << maxStatement;
    }
}

// With the table's columns known, a record setting another one is refused by its line, in the
// server's words; names compare as the server compares them.
TEST_F(StatementRowsTest, ColumnTheTableLacksRefusesTheRecord) {
    Columns = std::vector<std::string>{"a", "B"};
    std::vector<std::string> reasons;
    OnReject = [&reasons](const TRejectedRecord& record) { reasons.emplace_back(record.Reason); };
    const std::vector<HandedStatement> handed = Load("1 a=1\n2 b=2\n*****\n1 a=3\n2 c=4\n", 1000);
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].Text, "INSERT INTO t (a, b) VALUES\r\n(1, 2);\r\n");
    EXPECT_EQ(reasons, (std::vector<std::string>{"Unknown column 'c' in 'field list'"}));

    OnReject = nullptr;
    EXPECT_THROW(Load("1 a=1\n*****\n1 c=4\n", 1000), ERefusedLine);
}

// A row of a handed statement alone in the plain script's form, as the mysql client sends it,
// from where the converter wrote each name and value: backticks and apostrophes that hide ", ",
// " (" and ")" change nothing, the DEFAULTs of columns the record left out are dropped (but one,
// when the record has nothing else), also where the record's values came in another order, were
// joined, or the row got DEFAULTs for columns that came after it.
TEST_F(StatementRowsTest, EachRowAloneInThePlainForm) {
    struct TCase {
        std::string_view Table;
        std::string_view Input;
        std::vector<std::string> Plain;
    };
    const TCase kCases[] = {
        {"t", "1 a=1\n2 b='x'\n", {"INSERT INTO t\n  SET a=1, b='x'"}},
        {"t",
         "1 a=1\n2 b='O\\'B, )'\n*****\n1 b='('\n*****\n1 c=-2.5e3\n",
         {"INSERT INTO t\n  SET a=1, b='O\\\\\\'B, )'", "INSERT INTO t\n  SET b='('",
          "INSERT INTO t\n  SET c=-2.5e3"}},
        {"`t (x)`.`a, b`",
         "1 `c, d)`='\\\\'\n2 `e f`=NULL\n*****\n2 `e f`='), ('\n",
         {"INSERT INTO `t (x)`.`a, b`\n  SET `c, d)`='\\\\\\\\', `e f`=NULL",
          "INSERT INTO `t (x)`.`a, b`\n  SET `e f`='), ('"}},
        {"t",
         "1 b=2\n2 a=1\n*****\n1 a=3\n2 b=4\n",
         {"INSERT INTO t\n  SET b=2, a=1", "INSERT INTO t\n  SET b=4, a=3"}},
        {"t", "1 a='p'\n2 b=1\n3 a='q'\n", {"INSERT INTO t\n  SET a='p, q', b=1"}},
        {"t",
         "1 \xD0\xB4\xD0\xB0=''\n*****\n1 b=TRUE\n",
         {"INSERT INTO t\n  SET \xD0\xB4\xD0\xB0=''", "INSERT INTO t\n  SET b=TRUE"}},
    };
    Join = ", ";
    for (const TCase& c : kCases) {
        Table = c.Table;
        std::vector<std::string> plain;
        for (const HandedStatement& statement : Load(c.Input, 1000)) {
            plain.insert(plain.end(), statement.PlainRows.begin(), statement.PlainRows.end());
        }
        EXPECT_EQ(plain, c.Plain) << c.Input;
    }
}

// A row of DEFAULTs alone keeps its last column, since a statement sets one at least.
TEST(PlainRowInsertTest, RowOfDefaultsKeepsOneColumn) {
    const std::string_view text = "INSERT INTO t (a, b) VALUES\r\n(DEFAULT, DEFAULT);\r\n";
    const TTextSpan names[] = {{15, 1}, {18, 1}};
    const TTextSpan values[] = {{30, 7}, {39, 7}};
    EXPECT_EQ(PlainRowInsert(text, names, values), "INSERT INTO t\n  SET b=DEFAULT");
    EXPECT_EQ(PlainRowInsert(text, std::span(names).first(1), std::span(values).first(1)),
              "INSERT INTO t\n  SET a=DEFAULT");
}

// Two names the server finds as one column in a table of many columns, though a small table
// tells them apart, never share a statement: the record with the second starts its own, as the
// plain script's statement for it would go alone. Names the same in every table share one.
TEST_F(LoadOptionsTest, NamesOneColumnInALargeTableGoInStatementsOfTheirOwn) {
    struct TCase {
        const char* Charset;
        std::string_view First;
        std::string_view Second;
        bool Apart;
    };
    const TCase kCases[] = {
        {"", "\xD0\xB5\x31", "\xD1\x91\x31", true},  // е1, ё1
        {"", "\xD0\x81\x31", "\xD0\xB5\x31", true},  // Ё1, е1
        {"", "\xD1\x83", "\xD1\x9E", true},          // у, ў
        {"", "\xD0\xB5\x31", "\xD0\x95\x31", false}, // е1, Е1: one column everywhere
        {"cp1251", "\xE5\x31", "\xB8\x31", true},    // е1, ё1 in CP1251
        {"cp1251", "\xE5\x31", "\xC5\x31", false},   // е1, Е1 in CP1251
        {"koi8r", "\xC5\x31", "\xA3\x31", true},     // е1, ё1 in KOI8-R
    };
    for (const TCase& c : kCases) {
        Charset = c.Charset;
        const std::string first(c.First);
        const std::string second(c.Second);
        const std::string script =
            Convert("1 id=1\n2 " + first + "=1\n*****\n1 id=2\n2 " + second + "=2\n", kLarge);
        const std::string head = Charset.empty() ? "" : "SET NAMES " + Charset + ";\r\n";
        EXPECT_EQ(script, head + (c.Apart ? "INSERT INTO t (id, " + first +
                                                ") VALUES\r\n(1, 1);\r\nINSERT INTO t (id, " +
                                                second + ") VALUES\r\n(2, 2);\r\n"
                                          : "INSERT INTO t (id, " + first +
                                                ") VALUES\r\n(1, 1),\r\n(2, 2);\r\n"))
            << c.Charset << " " << first << " " << second;
    }
}
