/*
 * Runs a table of sample lines through ParseAssignment, once as they are and once for each of a
 * list of expected column names, and then checks IsIdentifier and IsTableName on their own. A row
 * of the table feeds both parameterized tests, so a new row is checked for its verdict and for
 * indifference to the expected name. ParseAssignment answers with nullptr for an accepted line or
 * with the text of its objection, and the parsed parts come back through the TAssignment argument.
 */
#include "Assignment.h"

#include <vector>

#include <gtest/gtest.h>

#include "TestFiles.h"

namespace {

struct LineCase {
    const char* Name;
    std::string_view Line;
    const char* Reason; // nullptr: accepted
};

class ParseAssignmentTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ParseAssignmentTest, JudgesLine) {
    const LineCase& c = GetParam();
    TAssignment assignment;
    const char* reason = ParseAssignment(c.Line, assignment);
    if (c.Reason == nullptr) {
        // The reason is streamed only when the check fails, and then it is not null.
        EXPECT_EQ(reason, nullptr) << reason;
    } else {
        // Ends the test for a wrongly accepted line, so that the text comparison below does not
        // add a second failure.
        ASSERT_NE(reason, nullptr) << "accepted: " << c.Line;
        EXPECT_STREQ(reason, c.Reason);
    }
}

// A caller may name the column it expects; the line is read the same, and the column is taken
// for the expected one exactly when it is that one.
TEST_P(ParseAssignmentTest, ExpectedColumnChangesNothing) {
    const LineCase& c = GetParam();
    TAssignment plain;
    const char* plainReason = ParseAssignment(c.Line, plain);
    // Besides exact names, the list holds near misses: for titles='x' the name "title" is a proper
    // prefix of the column, and for a12=1 both "a" and "a1" are. "`a`" must not make the refused
    // line `a`b`=1 pass.
    std::vector<std::string_view> expected = {"a",    "x",   "title", "tit",     "`my col`",
                                              "`my`", "f$1", "f$",    "f",       "1a",
                                              "a1",   "b",   "`a`",   "заглавие"};
    if (plainReason == nullptr) {
        // A column such as pages is not in the list, so without this its line would never be tried
        // with a name that matches. A repeated name does no harm.
        expected.push_back(plain.Column);
    }
    for (std::string_view column : expected) {
        SCOPED_TRACE(column);
        TAssignment hinted;
        const char* reason = ParseAssignment(c.Line, hinted, column);
        // Compares the pointers and not the texts, so both calls have to return the very same
        // string, or nullptr both times.
        EXPECT_EQ(reason, plainReason);
        if (reason == nullptr) {
            EXPECT_EQ(hinted.Column, plain.Column);
            // The one field that depends on the name passed in, hence not compared with plain: for
            // titles='x' it is false with "title" and true with "titles".
            EXPECT_EQ(hinted.Expected, hinted.Column == column);
            EXPECT_EQ(hinted.Quoted, plain.Quoted);
            EXPECT_EQ(hinted.Quote, plain.Quote);
            EXPECT_EQ(hinted.Value, plain.Value);
            EXPECT_EQ(hinted.Null, plain.Null);
        }
    }
}

using namespace std::string_view_literals;

// The exact reason matters where several could apply: a=1' is refused for its apostrophe, while
// a=1; DROP TABLE books, which has none, is refused as no known kind of value. An accepted quoted
// value may hold apostrophes, as in a='x', b='y'. Names have to stay distinct, since gtest refuses
// two tests of the same name.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseAssignmentTest,
    ::testing::Values(
        LineCase{"quoted", "title='Война и мир'", nullptr},
        LineCase{"quoted with inner apostrophes", "a='x', b='y'", nullptr},
        LineCase{"lone apostrophe", "a='", nullptr},
        LineCase{"blanks and tabs around equals", " \ta \t= \t'x'", nullptr},
        LineCase{"integer", "pages=352", nullptr},
        LineCase{"signed decimal with exponent", "x=-1.5e+3", nullptr},
        LineCase{"leading point", "x=.5", nullptr}, LineCase{"NULL any case", "x=nUlL", nullptr},
        LineCase{"TRUE", "x=TRUE", nullptr}, LineCase{"false", "x=false", nullptr},
        LineCase{"backticked column", "`my col`=1", nullptr},
        LineCase{"dollar and digits in column", "f$1=1", nullptr},
        LineCase{"longer name than an expected one", "titles='x'", nullptr},
        LineCase{"digits after a name", "a12=1", nullptr},
        LineCase{"Cyrillic UTF-8 column", "заглавие='x'", nullptr},
        LineCase{"CP1251 column", "\xE7\xE0\xE3='x'", nullptr},
        LineCase{"statement after number", "a=1; DROP TABLE books",
                 "not a quoted string, number, NULL, TRUE or FALSE"},
        LineCase{"function call", "a=NOW()", "not a quoted string, number, NULL, TRUE or FALSE"},
        LineCase{"text after closing apostrophe", "a='x' junk",
                 "text after the closing apostrophe"},
        LineCase{"statement after quoted value", "a='x'; DROP TABLE t; --",
                 "text after the closing apostrophe"},
        LineCase{"value left open", "a='abc", "quoted value not closed"},
        LineCase{"apostrophe after bare value", "a=1'",
                 "an apostrophe or backslash outside a quoted value"},
        LineCase{"backslash bare value", "a=\\N",
                 "an apostrophe or backslash outside a quoted value"},
        LineCase{"no equals", "just text", "no '='"},
        LineCase{"empty column", "=5", "not a column name"},
        LineCase{"all-digit column", "123=5", "not a column name"},
        LineCase{"two words before equals", "a b=1", "not a column name"},
        LineCase{"subquery column", "a=(SELECT 1)",
                 "not a quoted string, number, NULL, TRUE or FALSE"},
        LineCase{"backtick inside backticks", "`a`b`=1", "not a column name"},
        LineCase{"name after backticks", "`my col`x=1", "not a column name"},
        LineCase{"apostrophe in backticks", "`a'b`=1", "not a column name"},
        LineCase{"empty backticks", "``=1", "not a column name"},
        LineCase{"nothing after equals", "a=", "no value after '='"},
        LineCase{"six asterisks", "******", "a line of asterisks other than \"*****\""},
        LineCase{"number with trailing point", "a=5.",
                 "not a quoted string, number, NULL, TRUE or FALSE"},
        LineCase{"hex literal", "a=0x41", "not a quoted string, number, NULL, TRUE or FALSE"},
        LineCase{"double-quoted value", "a=\"x\"",
                 "not a quoted string, number, NULL, TRUE or FALSE"}),
    CaseName{});

// Digits may start a name but not make up all of it: "1a" passes and "123" does not. Backticks
// admit a blank, but no tab, backslash or further backtick.
TEST(Identifier, AcceptsNamesAndRefusesEverythingElse) {
    for (auto name : {"books"sv, "lib_2024"sv, "$x"sv, "`my books`"sv, "книги"sv, "1a"sv}) {
        EXPECT_TRUE(IsIdentifier(name)) << name;
    }
    for (auto name : {""sv, "123"sv, "a b"sv, "a;b"sv, "a.b"sv, "`a"sv, "`a`b`"sv, "`a\tb`"sv,
                      "`a\\b`"sv, "books; DROP TABLE x"sv, "a-b"sv}) {
        EXPECT_FALSE(IsIdentifier(name)) << name;
    }
}

// A single dot may join two names, and each side has to be an identifier by itself, so an empty
// side or a third part is refused.
TEST(TableName, AcceptsOneOrTwoIdentifiers) {
    for (auto name : {"books"sv, "lib.books"sv, "`my lib`.`my books`"sv}) {
        EXPECT_TRUE(IsTableName(name)) << name;
    }
    for (auto name : {"lib."sv, ".books"sv, "a.b.c"sv, "lib..books"sv, "books WHERE 1"sv}) {
        EXPECT_FALSE(IsTableName(name)) << name;
    }
}

} // namespace
