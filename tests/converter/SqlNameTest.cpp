#include "SqlName.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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
        TNameCase Case;
        bool Same;
    } cases[] = {
        {"author", "AUTHOR", TNameCase::Ascii, true},
        {"`author`", "Author", TNameCase::Ascii, true},
        {"a b", "`A B`", TNameCase::Ascii, true},
        {"author", "authors", TNameCase::Ascii, false},
        // имя / ИМЯ, Ё / ё, ґ / Ґ, ѣ / Ѣ in UTF-8
        {"\xD0\xB8\xD0\xBC\xD1\x8F", "\xD0\x98\xD0\x9C\xD0\xAF", TNameCase::Utf8, true},
        {"\xD0\x81", "\xD1\x91", TNameCase::Utf8, true},
        {"\xD2\x91", "\xD2\x90", TNameCase::Utf8, true},
        {"\xD1\xA3", "\xD1\xA2", TNameCase::Utf8, true},
        // ё / е, й / и, Ӏ / ӏ are kept apart by the server
        {"\xD1\x91", "\xD0\xB5", TNameCase::Utf8, false},
        {"\xD0\xB9", "\xD0\xB8", TNameCase::Utf8, false},
        {"\xD3\x80", "\xD3\x8F", TNameCase::Utf8, false},
        // UTF-8 folding does not apply in ASCII-only character sets
        {"\xD0\xB8", "\xD0\x98", TNameCase::Ascii, false},
        // имя / ИМЯ in CP1251, CP866 and KOI8-R; Ї / ї and І / і in CP1251
        {"\xE8\xEC\xFF", "\xC8\xCC\xDF", TNameCase::Cp1251, true},
        {"\xAF", "\xBF", TNameCase::Cp1251, true},
        {"\xB2", "\xB3", TNameCase::Cp1251, true},
        {"\xA8\xAC\xEF", "\x88\x8C\x9F", TNameCase::Cp866, true},
        {"\xC9\xCD\xD1", "\xE9\xED\xF1", TNameCase::Koi8r, true},
        {"\xC9", "\xCA", TNameCase::Koi8r, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SameColumnName(c.First, c.Second, c.Case), c.Same) << c.First << " " << c.Second;
    }
    EXPECT_EQ(NameCaseOf("CP1251"), TNameCase::Cp1251);
    EXPECT_EQ(NameCaseOf(""), TNameCase::Utf8);
    EXPECT_EQ(NameCaseOf("utf8mb4"), TNameCase::Utf8);
    EXPECT_EQ(NameCaseOf("koi8r"), TNameCase::Koi8r);
    EXPECT_EQ(NameCaseOf("latin1"), TNameCase::Ascii);
}

} // namespace
