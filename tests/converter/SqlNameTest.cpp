#include "sql/SqlName.h"

#include "quenlo/Names.h"
#include "quenlo/ScriptNames.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace quenlo;

namespace {

// The words of a published reserved-word list kept in tests/data, one a line.
std::vector<std::string> ReservedWordList(const char* name) {
    std::ifstream file(std::string(QUENLO_TEST_DATA) + "/" + name);
    std::vector<std::string> words;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line[0] != '#') {
            words.push_back(line);
        }
    }
    return words;
}

// Every word that MySQL 8.0 or 8.4 reserves must be quoted, in any letter case: the real-server
// test can only try what MariaDB refuses.
TEST(SqlNameTest, EveryWordMySqlReservesIsInTheTable) {
    for (const char* list : {"mysql-8.0-reserved.txt", "mysql-8.4-reserved.txt"}) {
        SCOPED_TRACE(list);
        const std::vector<std::string> words = ReservedWordList(list);
        ASSERT_GT(words.size(), 250U) << "the list is missing or cut short";
        for (std::string word : words) {
            EXPECT_TRUE(IsReservedWord(word)) << word;
            std::transform(word.begin(), word.end(), word.begin(), [](char c) {
                return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            });
            EXPECT_TRUE(IsReservedWord(word)) << word;
            EXPECT_TRUE(NeedsQuoting(word)) << word;
        }
    }
}

TEST(SqlNameTest, QuotesReservedWordsAndLiteralLikeNamesOnly) {
    // Close pairs mark the edges of the rules: 0x41 is quoted but 0X41 is not; 1e5 is, but 1e,
    // with no digit after the e, is not; _LATIN1 is, but _latin1x is not. A name already in
    // backticks needs no more.
    struct {
        const char* Name;
        bool Quoted;
    } cases[] = {
        // reserved words of either server, any letter case
        {"order", true},
        {"ORDER", true},
        {"Key", true},
        {"group", true},
        {"desc", true},
        {"index", true},
        {"select", true},
        {"window", true},
        {"qualify", true},
        {"returning", true},
        {"_filename", true},
        // what the lexer reads as a number or an introducer
        {"1e5", true},
        {"1E5", true},
        {"12e3x", true},
        {"0x41", true},
        {"0xABCdef", true},
        {"0b1", true},
        {"0b0101", true},
        {"_utf8mb4", true},
        {"_LATIN1", true},
        {"_binary", true},
        {"_utf8", true},
        // names
        {"orders", false},
        {"title", false},
        {"author", false},
        {"keys_", false},
        {"0X41", false},
        {"0B1", false},
        {"0x", false},
        {"0xg", false},
        {"0b2", false},
        {"1e", false},
        {"1ea", false},
        {"e5", false},
        {"_foo", false},
        {"_", false},
        {"_latin1x", false},
        {"123abc", false},
        {"\xD0\xB3\xD0\xBE\xD0\xB4", false},
        {"`order`", false},
        {"`1e5`", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NeedsQuoting(c.Name), c.Quoted) << c.Name;
    }
}

TEST(SqlNameTest, ScriptNameQuotesEachPartOnItsOwn) {
    EXPECT_EQ(ScriptName("books"), "books");
    EXPECT_EQ(ScriptName("order"), "`order`");
    EXPECT_EQ(ScriptName("lib.order"), "lib.`order`");
    EXPECT_EQ(ScriptName("key.books"), "`key`.books");
    // A dot inside backticks does not split: the parts here are a.b and index. The part already
    // quoted is left as it is.
    EXPECT_EQ(ScriptName("`a.b`.index"), "`a.b`.`index`");
    EXPECT_EQ(ScriptName("`x`"), "`x`");
}

TEST(SqlNameTest, TableNameAfterInsertIntoQuotesValueToo) {
    for (const char* name : {"value", "VALUE", "Value"}) {
        EXPECT_EQ(ScriptName(name), name);
        EXPECT_EQ(ScriptTableName(name), "`" + std::string(name) + "`");
        EXPECT_EQ(ScriptTableName("lib." + std::string(name)), "lib.`" + std::string(name) + "`");
        EXPECT_EQ(ScriptTableName(std::string(name) + ".t"), std::string(name) + ".t");
    }
    for (const char* name : {"values_", "valu", "`value`", "books"}) {
        EXPECT_EQ(ScriptTableName(name), name);
    }
    EXPECT_EQ(ScriptTableName("key.order"), "`key`.`order`");
}

TEST(SqlNameTest, ColumnNamesCompareAsOnTheServer) {
    struct {
        const char* First;
        const char* Second;
        const char* Charset; // of "SET NAMES"
        bool Same;
    } cases[] = {
        {"author", "AUTHOR", "", true},
        {"`author`", "Author", "latin1", true},
        {"a b", "`A B`", "eucjpms", true},
        {"author", "authors", "", false},
        // имя / ИМЯ, Ё / ё, ґ / Ґ, ѣ / Ѣ in UTF-8
        {"\xD0\xB8\xD0\xBC\xD1\x8F", "\xD0\x98\xD0\x9C\xD0\xAF", "", true},
        {"\xD0\x81", "\xD1\x91", "utf8mb4", true},
        {"\xD2\x91", "\xD2\x90", "", true},
        {"\xD1\xA3", "\xD1\xA2", "", true},
        // é / É, ω / Ω, Armenian ա / Ա, fullwidth Ａ / ａ
        {"\xC3\xA9", "\xC3\x89", "", true},
        {"\xCF\x89", "\xCE\xA9", "", true},
        {"\xD5\xA1", "\xD4\xB1", "", true},
        {"\xEF\xBC\xA1", "\xEF\xBD\x81", "", true},
        {"\xC3\xA9", "\xC3\x89", "binary", true},
        // ё / е, й / и, Ӏ / ӏ, é / e, ß / ss, ſ / s are kept apart by the server
        {"\xD1\x91", "\xD0\xB5", "", false},
        {"\xD0\xB9", "\xD0\xB8", "", false},
        {"\xD3\x80", "\xD3\x8F", "", false},
        {"\xC3\xA9", "e", "", false},
        {"\xC3\x9F", "ss", "", false},
        {"\xC5\xBF", "s", "", false},
        // Letters whose lower case has another length in UTF-8 are not folded in names: the
        // Kelvin sign / k, İ / i, the ohm sign / ω
        {"\xE2\x84\xAA"
         "1",
         "k1", "utf8mb3", false},
        {"\xC4\xB0", "i", "", false},
        {"\xE2\x84\xA6", "\xCF\x89", "", false},
        // UTF-8 folding does not apply in other character sets
        {"\xD0\xB8", "\xD0\x98", "latin1", false},
        // имя / ИМЯ in CP1251, CP866, KOI8-R and KOI8-U; Ї / ї and І / і in CP1251
        {"\xE8\xEC\xFF", "\xC8\xCC\xDF", "CP1251", true},
        {"\xAF", "\xBF", "cp1251", true},
        {"\xB2", "\xB3", "cp1251", true},
        {"\xA8\xAC\xEF", "\x88\x8C\x9F", "cp866", true},
        {"\xC9\xCD\xD1", "\xE9\xED\xF1", "koi8r", true},
        {"\xC9\xCD\xD1", "\xE9\xED\xF1", "koi8u", true},
        {"\xC9", "\xCA", "koi8r", false},
        // é / É in latin1 and cp1250, Ł / ł in latin2, I / i but not İ / i in latin5
        {"\xE9", "\xC9", "latin1", true},
        {"\xE9", "\xC9", "cp1250", true},
        {"\xA3", "\xB3", "latin2", true},
        {"\xDD", "i", "latin5", false},
        {"I", "i", "latin5", true},
        // ё / е in CP1251
        {"\xB8", "\xE5", "cp1251", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SameColumnName(c.First, c.Second, NameCaseOf(c.Charset)), c.Same)
            << c.First << " " << c.Second << " " << c.Charset;
    }
    EXPECT_EQ(NameCaseOf("CP1251"), NameCaseOf("cp1251"));
    EXPECT_EQ(NameCaseOf(""), TNameCase::Utf8);
    EXPECT_EQ(NameCaseOf("utf8mb4"), TNameCase::Utf8);
    EXPECT_FALSE(NameCaseOf("koi8r") == NameCaseOf("koi8u"));
}

// Bytes that a bare name in a single-byte character set may not hold are quoted; bytes that the
// set has no character for cannot be part of any name.
TEST(SqlNameTest, NameBytesOfSingleByteCharsets) {
    struct {
        const char* Name;
        const char* Charset;
        bool Quoted;
        bool Refused;
    } cases[] = {
        {"\xE8\xED\xE2", "cp1251", false, false},    // инв
        {"\xE8\xED\xE2\xB9", "cp1251", true, false}, // инв№
        {"a\xAB"
         "b\xBB",
         "cp1251", true, false}, // «»
        {"a\xA0"
         "b",
         "cp1251", true, false},              // a no-break space
        {"a\x96\x97", "cp1251", true, false}, // – —
        {"a\x98", "cp1251", true, true},      // no character in CP1251
        {"`a\x98`", "cp1251", false, true},
        {"a\xE9", "ascii", true, true},
        {"a\xC3\xA9", "binary", true, false},
        {"a\xE9", "binary", true, true},
        {"a\xC3\xA9", "", false, false},
        {"a\xF0\x9F\x98\x80", "", false, true}, // an emoji
        {"`a\xF0\x9F\x98\x80`", "utf8mb3", false, true},
        {"a\xF0\x9F\x98", "", false, false}, // no UTF-8: the export's set is wrong
        {"\xF0\x80\x80\x80", "", false, false},
        {"\xFC\xFD", "cp866", true, false},   // ⁿ²
        {"\xE9\xE8", "latin1", false, false}, // éè
        {"a\xD7", "latin1", true, false},     // ×
        {"\xAE\xA5", "koi8r", true, false},   // box drawing
        // Multi-byte sets other than UTF-8: only ASCII names are known to load as written.
        {"x\xAC\xA8", "euckr", false, true}, // xЖ, which the server folds with xж
        {"x\xA1", "ujis", false, true},      // a lead byte alone
        {"x\xFF", "gb2312", false, true},
        {"`x\xA7\xA8`", "eucjpms", false, true},
        {"author_1", "euckr", false, false},
    };
    for (const auto& c : cases) {
        const TNameCase nameCase = NameCaseOf(c.Charset);
        EXPECT_EQ(NeedsQuoting(c.Name, nameCase), c.Quoted) << Visible(c.Name) << " " << c.Charset;
        EXPECT_EQ(RefusedNameBytes(c.Name, nameCase) != nullptr, c.Refused)
            << Visible(c.Name) << " " << c.Charset;
    }
    EXPECT_EQ(ScriptName("db\xB9.t\xAB", NameCaseOf("cp1251")), "`db\xB9`.`t\xAB`");
    EXPECT_EQ(ScriptName("db\xB9.t\xAB"), "db\xB9.t\xAB");
}

// A table name splits at the one "." between its parts, never at one inside backticks.
TEST(SqlNameTest, TableNamesSplitBetweenDatabaseAndTable) {
    struct {
        const char* Name;
        const char* Database;
        const char* Table;
    } cases[] = {
        {"books", "", "books"},
        {"lib.books", "lib", "books"},
        {"`my db`.books", "`my db`", "books"},
        {"`a.b`", "", "`a.b`"},
        {"`a.b`.`c.d`", "`a.b`", "`c.d`"},
        {"\xD0\xB1\xD0\xB4.\xD1\x82", "\xD0\xB1\xD0\xB4", "\xD1\x82"},
        {"db.", "", "db."},
        {".t", "", ".t"},
    };
    for (const auto& item : cases) {
        const TTableNameParts parts = SplitTableName(item.Name);
        EXPECT_EQ(parts.Database, item.Database) << item.Name;
        EXPECT_EQ(parts.Table, item.Table) << item.Name;
    }
    EXPECT_EQ(Unquoted("`my db`"), "my db");
    EXPECT_EQ(Unquoted("books"), "books");
    EXPECT_EQ(Unquoted("`"), "`");
}

// The public comparison reads the names in the character set named, as the server does.
TEST(SqlNameTest, SameColumnFollowsTheCharset) {
    // ИМЯ / имя in CP1251, and in UTF-8.
    EXPECT_TRUE(SameColumn("\xC8\xCC\xDF", "`\xE8\xEC\xFF`", "cp1251"));
    EXPECT_TRUE(SameColumn("\xD0\x98\xD0\x9C\xD0\xAF", "\xD0\xB8\xD0\xBC\xD1\x8F", ""));
    EXPECT_FALSE(SameColumn("\xD1\x91", "\xD0\xB5", "utf8mb4"));
}

} // namespace
