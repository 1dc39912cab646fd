#include "quenlo/TableProfile.h"

#include <string>
#include <vector>

#include "TestFiles.h"
#include "quenlo/DQuenlo.h"
#include "quenlo/QuenloError.h"
#include "reading/LineReader.h"
#include "records/TableProfiler.h"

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
