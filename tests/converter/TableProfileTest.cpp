#include "quenlo/TableProfile.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "quenlo/DQuenlo.h"
#include "quenlo/QuenloError.h"
#include "reading/ByteSum.h"
#include "reading/LineReader.h"
#include "records/TableProfiler.h"
#include "sql/ColumnType.h"

using namespace quenlo;

namespace {

class TableProfileTest : public TempDirTest {
protected:
    // Profiles an export as the converter would read it.
    TTableProfile Profile(std::string_view text, const std::string& charset = "",
                          std::optional<std::string> join = std::nullopt) const {
        TLineReader input;
        input.Open(Write("in.txt", text));
        return TTableProfiler(charset, std::move(join)).Read(input, nullptr);
    }
    // The export of one column c, one record a value, as the values stand in field lines.
    static std::string OneColumn(const std::vector<std::string>& values) {
        std::string text;
        for (const std::string& value : values) {
            text += "#1 c=" + value + "\r\n*****\r\n";
        }
        return text;
    }
    // "name TYPE" of each column, one a line.
    static std::string Columns(const TTableProfile& profile) {
        std::string text;
        for (const TColumnProfile& column : profile.Columns) {
            text += column.Name + " " +
                    ColumnType(column.Values, profile.Records, profile.CharsetName) + "\n";
        }
        return text;
    }
};

struct TypeCase {
    const char* Name;
    std::vector<std::string> Values; // of one column, one record each
    const char* Charset;
    const char* Type;
};

class ColumnTypeTest : public TableProfileTest, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(ColumnTypeTest, HoldsEveryValue) {
    const TypeCase& c = GetParam();
    const TTableProfile profile = Profile(OneColumn(c.Values), c.Charset);
    ASSERT_EQ(profile.Columns.size(), 1U);
    EXPECT_EQ(ColumnType(profile.Columns[0].Values, profile.Records, c.Charset), c.Type);
}

const std::string k65Digits(65, '9');

INSTANTIATE_TEST_SUITE_P(
    Types, ColumnTypeTest,
    ::testing::Values(
        // Whole numbers: the smallest type at each end of its range, UNSIGNED only where it
        // saves a size.
        TypeCase{"tinyint both ends", {"-128", "127"}, "", "TINYINT NOT NULL"},
        TypeCase{"below tinyint", {"-129", "0"}, "", "SMALLINT NOT NULL"},
        TypeCase{"tinyint unsigned", {"0", "255"}, "", "TINYINT UNSIGNED NOT NULL"},
        TypeCase{"above tinyint unsigned", {"256"}, "", "SMALLINT NOT NULL"},
        TypeCase{"negative rules out unsigned", {"-1", "128"}, "", "SMALLINT NOT NULL"},
        TypeCase{"smallint both ends", {"-32768", "32767"}, "", "SMALLINT NOT NULL"},
        TypeCase{"smallint unsigned", {"65535"}, "", "SMALLINT UNSIGNED NOT NULL"},
        TypeCase{"mediumint both ends", {"-8388608", "8388607"}, "", "MEDIUMINT NOT NULL"},
        TypeCase{"mediumint unsigned", {"16777215"}, "", "MEDIUMINT UNSIGNED NOT NULL"},
        TypeCase{"int both ends", {"-2147483648", "2147483647"}, "", "INT NOT NULL"},
        TypeCase{"below int", {"-2147483649"}, "", "BIGINT NOT NULL"},
        TypeCase{"int unsigned", {"4294967295"}, "", "INT UNSIGNED NOT NULL"},
        TypeCase{"above int unsigned", {"4294967296"}, "", "BIGINT NOT NULL"},
        TypeCase{"bigint both ends",
                 {"-9223372036854775808", "9223372036854775807"},
                 "",
                 "BIGINT NOT NULL"},
        TypeCase{"bigint unsigned", {"18446744073709551615"}, "", "BIGINT UNSIGNED NOT NULL"},
        TypeCase{"beyond 64 bits", {"18446744073709551616"}, "", "DECIMAL(20,0) NOT NULL"},
        TypeCase{"below bigint", {"-9223372036854775809"}, "", "DECIMAL(19,0) NOT NULL"},
        TypeCase{"negative and above bigint",
                 {"-1", "9223372036854775808"},
                 "",
                 "DECIMAL(19,0) NOT NULL"},
        TypeCase{"sign and leading zeros", {"+5", "-0", "007"}, "", "TINYINT NOT NULL"},
        TypeCase{"true and false", {"TRUE", "false"}, "", "TINYINT NOT NULL"},
        TypeCase{"65 digits", {k65Digits}, "", "DECIMAL(65,0) NOT NULL"},
        TypeCase{"66 digits are text", {k65Digits + "9"}, "", "VARCHAR(67) NOT NULL"},
        // Decimals: the most digits before the point and after it.
        TypeCase{"decimals", {"120.50", "-3.1"}, "", "DECIMAL(5,2) NOT NULL"},
        TypeCase{"whole and decimal", {"1234", "0.5"}, "", "DECIMAL(5,1) NOT NULL"},
        TypeCase{"no digit before the point", {".25", "-0.001"}, "", "DECIMAL(3,3) NOT NULL"},
        TypeCase{"scale 38", {"0." + std::string(38, '1')}, "", "DECIMAL(38,38) NOT NULL"},
        TypeCase{"scale 39 is text", {"0." + std::string(39, '1')}, "", "VARCHAR(42) NOT NULL"},
        TypeCase{"precision beyond 65 is text",
                 {std::string(60, '1'), "0.123456"},
                 "",
                 "VARCHAR(61) NOT NULL"},
        // Exponents are doubles to the server; a decimal that a double cannot keep makes text.
        TypeCase{"exponent", {"1e5", "-2.5E-3"}, "", "DOUBLE NOT NULL"},
        TypeCase{"exponent and 15 digits", {"1e5", "123456789012345"}, "", "DOUBLE NOT NULL"},
        TypeCase{"exponent and 16 digits", {"1e5", "1234567890123456"}, "", "VARCHAR(24) NOT NULL"},
        // Text: the longest value in characters, in bytes for a single-byte set.
        TypeCase{"text", {"'abc'", "'de'"}, "", "VARCHAR(3) NOT NULL"},
        TypeCase{"utf8 counted in characters",
                 {"'\xD0\x92\xD0\xBE\xD0\xB9\xD0\xBD\xD0\xB0'", "'\xF0\x9F\x98\x80'"},
                 "",
                 "VARCHAR(5) NOT NULL"},
        TypeCase{"utf8mb3 in characters", {"'\xD0\x92\xD0\xBE'"}, "utf8mb3", "VARCHAR(2) NOT NULL"},
        TypeCase{"cp1251 in bytes", {"'\xC2\xEE\xE9\xED\xE0'"}, "cp1251", "VARCHAR(5) NOT NULL"},
        TypeCase{"utf8 bytes in cp1251", {"'\xD0\x92\xD0\xBE'"}, "cp1251", "VARCHAR(4) NOT NULL"},
        TypeCase{
            "escapes as the value holds them", {"'O'Brien \\ C:\\'"}, "", "VARCHAR(13) NOT NULL"},
        TypeCase{"empty text", {"''", "'"}, "", "VARCHAR(1) NOT NULL"},
        TypeCase{"text beside numbers", {"'ab'", "12345"}, "", "VARCHAR(6) NOT NULL"},
        TypeCase{"longest varchar",
                 {"'" + std::string(16383, 'x') + "'"},
                 "",
                 "VARCHAR(16383) NOT NULL"},
        TypeCase{"beyond varchar", {"'" + std::string(16384, 'x') + "'"}, "", "TEXT NOT NULL"},
        TypeCase{"single-byte varchar",
                 {"'" + std::string(60000, 'x') + "'"},
                 "latin1",
                 "VARCHAR(60000) NOT NULL"},
        TypeCase{"beyond text", {"'" + std::string(65536, 'x') + "'"}, "", "MEDIUMTEXT NOT NULL"},
        // NULL, and a column left out, allow NULL.
        TypeCase{"null beside a number", {"NULL", "1"}, "", "TINYINT"},
        TypeCase{"only null", {"null"}, "", "VARCHAR(1)"}),
    CaseName{});

TEST_F(TableProfileTest, ColumnsComeInTheOrderFirstSetAndAllowNullWhereLeftOut) {
    const TTableProfile profile = Profile("#1 id=1\r\n#2 title='ab'\r\n*****\r\n"
                                          "#1 id=2\r\n#3 year=1990\r\n#2 Title='abc'\r\n*****\r\n");
    EXPECT_EQ(profile.Records, 2);
    EXPECT_EQ(Columns(profile), "id TINYINT NOT NULL\n"
                                "title VARCHAR(3) NOT NULL\n"
                                "year SMALLINT\n");
}

TEST_F(TableProfileTest, RefusedRecordsShapeNothing) {
    const TTableProfile profile = Profile("#1 a='x'\r\n*****\r\n"
                                          "#1 a='longer'\r\n#2 b=1\r\n#3 bad line\r\n*****\r\n"
                                          "#1 a='y'\r\n#1 a='set again'\r\n*****\r\n"
                                          "#1 a='z'\r\n#4 `order`=NULL\r\n");
    EXPECT_EQ(profile.Records, 2);
    EXPECT_EQ(Columns(profile), "a VARCHAR(1) NOT NULL\n`order` VARCHAR(1)\n");
}

TEST_F(TableProfileTest, JoinedValuesAreTextOfTheirPartsAndSeparators) {
    const TTableProfile profile = Profile("#1 a='ab'\r\n#2 a=12.5\r\n#3 a=NULL\r\n#4 a='c'\r\n"
                                          "#5 b=NULL\r\n#6 b=NULL\r\n#7 n=1\r\n*****\r\n",
                                          "", "; ");
    // "ab; 12.5; c"
    EXPECT_EQ(Columns(profile), "a VARCHAR(11) NOT NULL\nb VARCHAR(1)\nn TINYINT NOT NULL\n");
}

TEST_F(TableProfileTest, StatementQuotesNamesAndNamesTheCharacterSet) {
    TTableProfile profile = Profile("#1 id=1\r\n#2 `my col`='x'\r\n#3 select=2\r\n");
    EXPECT_EQ(CreateTableStatement(profile, "lib.value"),
              "CREATE TABLE IF NOT EXISTS lib.`value` (\r\n"
              "  id TINYINT NOT NULL,\r\n"
              "  `my col` VARCHAR(1) NOT NULL,\r\n"
              "  `select` TINYINT NOT NULL\r\n"
              ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;");
    profile.CharsetName = "cp1251";
    EXPECT_NE(CreateTableStatement(profile, "t").find("DEFAULT CHARSET=cp1251;"),
              std::string::npos);
}

TEST_F(TableProfileTest, EmptyExportGivesNoStatement) {
    for (std::string_view text : {"", "*****\r\n\r\n", "#1 bad\r\n"}) {
        const TTableProfile profile = Profile(text);
        EXPECT_EQ(profile.Records, 0);
        EXPECT_EQ(CreateTableStatement(profile, "t"), "");
    }
}

// A row of VARCHARs that the server or InnoDB would refuse gets its costliest ones as TEXT.
TEST_F(TableProfileTest, WideRowsTurnTheLongestVarcharsIntoText) {
    auto kinds = [this](std::size_t columns, std::size_t length) {
        std::string text;
        for (std::size_t i = 0; i < columns; ++i) {
            text += "#1 c" + std::to_string(i) + "='" + std::string(length + i % 3, 'x') + "'\r\n";
        }
        const std::string statement = CreateTableStatement(Profile(text), "t");
        std::size_t varchars = 0;
        std::size_t texts = 0;
        for (std::size_t at = 0; (at = statement.find(" VARCHAR(", at)) != std::string::npos;
             ++at) {
            ++varchars;
        }
        for (std::size_t at = 0; (at = statement.find(" TEXT ", at)) != std::string::npos; ++at) {
            ++texts;
        }
        return std::pair{varchars, texts};
    };
    EXPECT_EQ(kinds(10, 60), std::pair(std::size_t{10}, std::size_t{0}));
    // 200 columns of 60 characters take 240 bytes each in utf8mb4: InnoDB keeps at most about
    // 8100 bytes of a row in its page.
    const auto [varchars, texts] = kinds(200, 60);
    EXPECT_EQ(varchars + texts, 200U);
    EXPECT_GT(texts, 160U);
    EXPECT_GT(varchars, 10U);
    // Four columns of 5000 characters take 80000 bytes: more than a row holds.
    EXPECT_EQ(kinds(4, 5000), std::pair(std::size_t{3}, std::size_t{1}));
}

// What one column costs a row, as the server counts it against its 65535 bytes and InnoDB
// against the 8125 it keeps in a page; the least is that of the cheaper of VARCHAR and TEXT.
struct RowBytesCase {
    const char* Name;
    std::string Value;
    const char* Charset;
    std::uint64_t Server;
    std::uint64_t InnoDb;
    std::uint64_t Least;
};

class RowBytesTest : public TableProfileTest, public ::testing::WithParamInterface<RowBytesCase> {};

TEST_P(RowBytesTest, CountsAsTheServerDoes) {
    const RowBytesCase& c = GetParam();
    const TTableProfile profile = Profile(OneColumn({c.Value}), c.Charset);
    ASSERT_EQ(profile.Columns.size(), 1U);
    const TCharsetWidth width = CharsetWidthOf(c.Charset);
    const TColumnType type = TypeOf(profile.Columns[0].Values, width);
    EXPECT_EQ(type.ServerBytes, c.Server) << type.Sql;
    EXPECT_EQ(type.InnoDbBytes, c.InnoDb) << type.Sql;
    EXPECT_EQ(LeastInnoDbBytes(profile.Columns[0].Values, width), c.Least) << type.Sql;
}

std::string Quoted(std::size_t chars) {
    return "'" + std::string(chars, 'y') + "'";
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, RowBytesTest,
    ::testing::Values(
        RowBytesCase{"tinyint", "1", "", 1, 1, 1},
        RowBytesCase{"mediumint", "-8388608", "", 3, 3, 3},
        RowBytesCase{"bigint", "-9223372036854775808", "", 8, 8, 8},
        RowBytesCase{"double", "1e300", "", 8, 8, 8},
        RowBytesCase{"small decimal", "1.5", "", 2, 2, 2},
        RowBytesCase{"decimal 65 0", k65Digits, "", 29, 29, 29},
        RowBytesCase{"decimal 65 30", std::string(35, '9') + "." + std::string(30, '9'), "", 30, 30,
                     30},
        // A VARCHAR of at most 255 bytes is kept whole in the row, with a length byte; TEXT
        // costs InnoDB 21, so that only beyond 20 bytes is TEXT the cheaper.
        RowBytesCase{"varchar of 16 bytes", Quoted(4), "", 17, 17, 17},
        RowBytesCase{"varchar of 20 bytes", Quoted(5), "", 21, 21, 21},
        RowBytesCase{"varchar of 40 bytes", Quoted(10), "", 41, 41, 21},
        RowBytesCase{"varchar of 252 bytes", Quoted(63), "", 253, 253, 21},
        RowBytesCase{"varchar of 256 bytes", Quoted(64), "", 258, 21, 21},
        RowBytesCase{"single-byte varchar of 255", Quoted(255), "latin1", 256, 256, 21},
        RowBytesCase{"single-byte varchar of 256", Quoted(256), "latin1", 258, 21, 21},
        RowBytesCase{"text", Quoted(16384), "", 10, 21, 21},
        RowBytesCase{"mediumtext", Quoted(65536), "", 11, 21, 21}),
    CaseName{});

// The last record that a table can hold is taken, and the first that no table can is refused by
// its first line, whatever comes after: every column's bytes count, the fixed ones too.
struct RowLimitCase {
    const char* Name;
    std::string Value;
    std::size_t Columns;      // of the first record, set to Value
    bool NullSecond;          // a second record sets c0 to NULL, so that every column allows it
    std::int64_t RefusedLine; // 0: the table is made
};

class RowLimitTest : public TableProfileTest, public ::testing::WithParamInterface<RowLimitCase> {};

TEST_P(RowLimitTest, RefusesTheFirstRecordNoTableHolds) {
    const RowLimitCase& c = GetParam();
    std::string record;
    for (std::size_t i = 0; i < c.Columns; ++i) {
        record += "#1 c" + std::to_string(i) + "=" + c.Value + "\r\n";
    }
    std::string text = record + (c.NullSecond ? "*****\r\n#1 c0=NULL\r\n" : "");
    text += "*****\r\n" + record;
    try {
        const TTableProfile profile = Profile(text);
        EXPECT_EQ(c.RefusedLine, 0) << "accepted";
        EXPECT_NE(CreateTableStatement(profile, "t"), "");
    } catch (const EQuenloError& error) {
        EXPECT_NE(std::string(error.what())
                      .find("The record of line " + std::to_string(c.RefusedLine) + " makes a row"),
                  std::string::npos)
            << error.what();
    }
}

const std::string k35Dot30 = std::string(35, '9') + "." + std::string(30, '9');

INSTANTIATE_TEST_SUITE_P(
    Edges, RowLimitTest,
    ::testing::Values(
        RowLimitCase{"1012 bigint", "-9223372036854775808", 1012, false, 0},
        RowLimitCase{"1013 bigint", "-9223372036854775808", 1013, false, 1},
        RowLimitCase{"997 bigint allowing null", "-9223372036854775808", 997, true, 0},
        RowLimitCase{"998 bigint allowing null", "-9223372036854775808", 998, true, 1000},
        RowLimitCase{"1012 double", "1e300", 1012, false, 0},
        RowLimitCase{"1013 double", "1e300", 1013, false, 1},
        RowLimitCase{"279 decimal", k65Digits, 279, false, 0},
        RowLimitCase{"280 decimal", k65Digits, 280, false, 1},
        // The costliest column of all: the row is sized from the first column that may not fit.
        RowLimitCase{"268 decimal 65 30 allowing null", k35Dot30, 268, true, 0},
        RowLimitCase{"269 decimal 65 30 allowing null", k35Dot30, 269, true, 271},
        RowLimitCase{"270 decimal 65 30", k35Dot30, 270, false, 0},
        RowLimitCase{"271 decimal 65 30", k35Dot30, 271, false, 1},
        RowLimitCase{"1017 tinyint", "1", 1017, true, 0},
        // Text becomes TEXT, 21 bytes of the row each.
        RowLimitCase{"385 texts", Quoted(10), 385, false, 0},
        RowLimitCase{"386 texts", Quoted(10), 386, false, 1},
        RowLimitCase{"385 short varchars", Quoted(5), 385, false, 0},
        RowLimitCase{"386 short varchars", Quoted(5), 386, false, 1}),
    CaseName{});

TEST_F(TableProfileTest, MoreColumnsThanInnoDbHoldsAreRefused) {
    std::string text;
    for (int i = 0; i <= 1017; ++i) {
        text += "#1 c" + std::to_string(i) + "=1\r\n";
    }
    try {
        Profile(text);
        FAIL() << "accepted";
    } catch (const EQuenloError& error) {
        EXPECT_NE(
            std::string(error.what())
                .find("record of line 1 sets column 1018, and an InnoDB table holds 1017 at most"),
            std::string::npos)
            << error.what();
        EXPECT_NE(std::string(error.what()).find("in.txt"), std::string::npos) << error.what();
    }
}

// The conversion writes the statement after the lines that choose the database and character
// set and before the rows, from the records the script holds.
TEST_F(TableProfileTest, ConversionWritesTheStatementBeforeTheRows) {
    TDQuenlo converter;
    converter.RUSMARCFileName = Write("in.txt", "#1 a=1\r\n*****\r\n#1 a=300\r\n#2 b=bad\r\n");
    converter.MySQLFileName = Path("out.sql").string();
    converter.TableName = "t";
    converter.DatabaseName = "lib";
    converter.CharsetName = "latin1";
    converter.CreateTable = true;
    converter.Transaction = true;
    std::vector<std::int64_t> rejected;
    converter.OnReject = [&rejected](const TRejectedRecord& record) {
        rejected.push_back(record.FirstLine);
    };
    ASSERT_EQ(converter.Convert(), 0);
    EXPECT_EQ(ReadAll(Path("out.sql")),
              "SET NAMES latin1;\r\nUSE lib;\r\n"
              "CREATE TABLE IF NOT EXISTS t (\r\n  a TINYINT NOT NULL\r\n"
              ") ENGINE=InnoDB DEFAULT CHARSET=latin1;\r\n"
              "START TRANSACTION;\r\nINSERT INTO t\r\n  SET a=1;\r\nCOMMIT;\r\n");
    EXPECT_EQ(rejected, std::vector<std::int64_t>{3});
    EXPECT_EQ(converter.LineCount(), 4);
}

// Without OnReject a refused line fails the run as it does without the table, and nothing is
// written.
TEST_F(TableProfileTest, RefusedLineFailsTheRunAsWithoutTheTable) {
    auto error = [this](bool createTable) {
        TDQuenlo converter;
        converter.RUSMARCFileName = Write("in.txt", "#1 a=1\r\n*****\r\n#1 a=2\r\n#2 b=x'y\r\n");
        converter.MySQLFileName = Path("out.sql").string();
        converter.TableName = "t";
        converter.CreateTable = createTable;
        try {
            converter.Convert();
        } catch (const ERefusedLine& refused) {
            return std::string(refused.what());
        }
        return std::string("accepted");
    };
    EXPECT_EQ(error(true), error(false));
    EXPECT_NE(error(true).find("Line 4"), std::string::npos) << error(true);
    EXPECT_FALSE(std::filesystem::exists(Path("out.sql")));
}

// The checksum is the same however the bytes come in pieces, and tells one byte changed, moved,
// added or left out anywhere.
TEST(ByteSumTest, SameForAnyCutAndChangedByAnyByte) {
    std::string bytes(1000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i * 7 + i / 13);
    }
    auto digest = [](std::string_view text, std::size_t piece) {
        TByteSum sum;
        for (std::size_t at = 0; at < text.size(); at += piece) {
            sum.Add(text.data() + at, std::min(piece, text.size() - at));
        }
        return sum.Digest();
    };
    const std::uint64_t whole = digest(bytes, bytes.size());
    for (std::size_t piece : {1U, 7U, 31U, 32U, 33U, 64U, 999U}) {
        EXPECT_EQ(digest(bytes, piece), whole) << "pieces of " << piece;
    }
    for (std::size_t at : {0U, 1U, 31U, 32U, 500U, 968U, 990U, 999U}) {
        std::string changed = bytes;
        changed[at] = static_cast<char>(changed[at] ^ 0x20);
        EXPECT_NE(digest(changed, 64), whole) << "byte " << at << " changed";
        std::string swapped = bytes;
        std::swap(swapped[at], swapped[at == 0 ? 1 : at - 1]);
        EXPECT_NE(digest(swapped, 64), whole) << "byte " << at << " moved";
    }
    EXPECT_NE(digest(bytes + '\0', 64), whole);
    EXPECT_NE(digest(bytes.substr(0, 999), 64), whole);
    EXPECT_NE(digest("", 1), digest(std::string(1, '\0'), 1));
}

// A file edited in place between the two readings, its size kept and its time put back, is
// refused by the second reading: the types were chosen from other bytes than the rows have.
struct ChangeCase {
    const char* Name;
    std::string Text;
    std::string Edited; // as long as Text
    bool Load;          // the edit comes in OnCreateTable, as a load's; else in OnProcess
};

class ChangeTest : public TableProfileTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangeTest, SecondReadingRefusesOtherBytes) {
#ifdef _WIN32
    // Windows opens the export without write sharing: no other program can edit it in place
    // while it is read, so the change cannot be made.
    GTEST_SKIP() << "the export cannot be written while it is open for reading";
#endif
    const ChangeCase& c = GetParam();
    ASSERT_EQ(c.Text.size(), c.Edited.size());
    const std::string input = Write("in.txt", c.Text);
    const std::filesystem::file_time_type time = std::filesystem::last_write_time(input);
    bool edited = false;
    auto edit = [&] {
        if (edited) {
            return;
        }
        edited = true;
        // In place, as an editor that keeps the file does.
        std::FILE* file = std::fopen(input.c_str(), "r+b");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(c.Edited.data(), 1, c.Edited.size(), file), c.Edited.size());
        std::fclose(file);
        std::filesystem::last_write_time(input, time);
    };
    TDQuenlo converter;
    converter.RUSMARCFileName = input;
    converter.MySQLFileName = Path("out.sql").string();
    converter.TableName = "t";
    converter.CreateTable = true;
    if (c.Load) {
        converter.OnStatement = [](const TStatementRows&) {};
        converter.OnCreateTable = [&edit](const std::string&) {
            edit();
            return std::optional<std::vector<std::string>>();
        };
    } else {
        // The first report of the types' reading comes after 64 Ki lines.
        converter.OnProcess = [&edit](std::int64_t, std::int64_t) {
            edit();
            return false;
        };
    }
    try {
        converter.Convert();
        FAIL() << "accepted";
    } catch (const EQuenloError& error) {
        EXPECT_NE(std::string(error.what()).find("changed while it was being read"),
                  std::string::npos)
            << error.what();
        EXPECT_NE(std::string(error.what()).find(input), std::string::npos) << error.what();
    }
    EXPECT_TRUE(edited);
    EXPECT_EQ(std::filesystem::last_write_time(input), time);
    EXPECT_FALSE(std::filesystem::exists(Path("out.sql")));
}

std::string ManyLines(char last) {
    std::string text;
    for (int i = 0; i < (1 << 16) + 10; ++i) {
        text += "#1 a=1.25\r\n*****\r\n";
    }
    return text + "#1 a=1.2" + last + "\r\n";
}

INSTANTIATE_TEST_SUITE_P(
    Edits, ChangeTest,
    ::testing::Values(ChangeCase{"a digit more", "#1 a=1.25 \r\n", "#1 a=1.257\r\n", true},
                      ChangeCase{"a new column", "#1 a=10\r\n*****\r\n", "#1 a=1\r\n#2 b=2\r\n",
                                 true},
                      ChangeCase{"a NUL ends the text sooner", "#1 a=1\r\n*****\r\n",
                                 std::string("#1 a=1\r\n\0****\r\n", 15), true},
                      ChangeCase{"records where none were", "*****\r\n\r\n*****\r\n",
                                 "#1 a=10\r\n*****\r\n", true},
                      ChangeCase{"first value, seen before the edit", ManyLines('5'),
                                 "#1 a=9.25" + ManyLines('5').substr(9), false}),
    CaseName{});

// Beyond 65536 spellings the converter forgets the names it knows and numbers them anew, in the
// order they come next: here c first, which was the number of the first name before.
TEST_F(TableProfileTest, ColumnsStayApartAfterTheSpellingsAreForgotten) {
    std::string text;
    constexpr unsigned kForgottenAt = 1U << 16; // spellings: "b" and one more each record
    for (unsigned i = 0; i < kForgottenAt + 100; ++i) {
        std::string name = "abcdefghijklmnopq";
        for (unsigned bit = 0; bit < name.size(); ++bit) {
            if ((i >> bit & 1U) != 0) {
                name[bit] = static_cast<char>(name[bit] - 'a' + 'A');
            }
        }
        text += (i >= kForgottenAt ? "#3 c='yz'\n" : "") + std::string("#1 ") + name + "=" +
                std::to_string(i % 100) + "\n#2 b='x'\n*****\n";
    }
    EXPECT_EQ(Columns(Profile(text)),
              "abcdefghijklmnopq TINYINT NOT NULL\nb VARCHAR(1) NOT NULL\nc VARCHAR(2)\n");
}

} // namespace
