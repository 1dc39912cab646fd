/*
 * Pins down how one field line, column=value, is read: which lines are accepted, with what parts,
 * and which reason the others get. A table of lines goes through ParseAssignment twice, once
 * against the wanted reason and once with a range of expected columns that may not alter the
 * result. Plain loops then cover names and the limits on numbers. The last test takes
 * ParseAssignment as the model for JudgeFieldLine, which gets the same lines together with a
 * TRecordColumns that lives on from record to record, so there the order of the lines matters.
 */
#include "reading/Assignment.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestFiles.h"
#include "records/FieldLine.h"

using namespace quenlo;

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
        // The message is built only when the check fails, and reason is not null then, so no null
        // pointer is streamed.
        EXPECT_EQ(reason, nullptr) << reason;
    } else {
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
    // Many of these are the beginning of a column in the table: "tit" of title, "title" of titles,
    // "a1" of a12, "f" and "f$" of f$1. A reader that compared only as many bytes as the hint has
    // would take titles='x' for the expected "title"; Expected must be false there.
    std::vector<std::string_view> expected = {"a",    "x",   "title", "tit",     "`my col`",
                                              "`my`", "f$1", "f$",    "f",       "1a",
                                              "a1",   "b",   "`a`",   "заглавие"};
    if (plainReason == nullptr) {
        // The line's own column goes in too, so that each accepted line is also read with a hint
        // that is right, even one such as pages that the list above lacks.
        expected.push_back(plain.Column);
    }
    for (std::string_view column : expected) {
        SCOPED_TRACE(column);
        TAssignment hinted;
        const char* reason = ParseAssignment(c.Line, hinted, column);
        // Two char pointers are compared by address here, not by text: both calls must hand back
        // the very same string. A reason put together in a new buffer for each call would fail
        // even with equal words.
        EXPECT_EQ(reason, plainReason);
        // For a refused line only the reason counts; what the call leaves in the assignment is not
        // compared.
        if (reason == nullptr) {
            EXPECT_EQ(hinted.Column, plain.Column);
            EXPECT_EQ(hinted.Expected, hinted.Column == column);
            EXPECT_EQ(hinted.Quoted, plain.Quoted);
            EXPECT_EQ(hinted.Quote, plain.Quote);
            EXPECT_EQ(hinted.Value, plain.Value);
            EXPECT_EQ(hinted.Null, plain.Null);
        }
    }
}

using namespace std::string_view_literals;

// A line holds one assignment: a='x', b='y' is accepted because its inner apostrophes belong to
// the value, while text after the last apostrophe is refused. Reasons are matched word for word,
// so rewording one in the parser means changing its rows here. CaseName{} makes the test names,
// which googletest wants to be distinct.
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

TEST(Identifier, AcceptsNamesAndRefusesEverythingElse) {
    // A leading digit is fine as long as something other than digits follows: "1a" passes and
    // "123" does not. Blanks need backticks around the name.
    for (auto name : {"books"sv, "lib_2024"sv, "$x"sv, "`my books`"sv, "книги"sv, "1a"sv}) {
        EXPECT_TRUE(IsIdentifier(name)) << name;
    }
    // Backticks do not admit everything: a tab, a backslash or another backtick inside them is
    // refused, and so is a missing closing one. The dot in "a.b" is left to IsTableName, which
    // splits there.
    for (auto name : {""sv, "123"sv, "a b"sv, "a;b"sv, "a.b"sv, "`a"sv, "`a`b`"sv, "`a\tb`"sv,
                      "`a\\b`"sv, "books; DROP TABLE x"sv, "a-b"sv}) {
        EXPECT_FALSE(IsIdentifier(name)) << name;
    }
}

// At most one dot, with a whole identifier on each side of it: an empty side, as in "lib." or
// "lib..books", fails just as a third part does.
TEST(TableName, AcceptsOneOrTwoIdentifiers) {
    for (auto name : {"books"sv, "lib.books"sv, "`my lib`.`my books`"sv}) {
        EXPECT_TRUE(IsTableName(name)) << name;
    }
    for (auto name : {"lib."sv, ".books"sv, "a.b.c"sv, "lib..books"sv, "books WHERE 1"sv}) {
        EXPECT_FALSE(IsTableName(name)) << name;
    }
}

} // namespace

namespace {

std::string Repeat(char c, std::size_t times) {
    return std::string(times, c);
}

// A number as the server reads it: one with an exponent as a double, which it refuses beyond
// the double's range and takes as 0 below it; one without as a decimal of at most nine groups of
// nine digits before and after the point.
TEST(ParseAssignmentNumbers, RefusesWhatTheServerCannotReadAsWritten) {
    // The range is judged on the value, not on the exponent alone: .1e309 is 1e308 and passes,
    // 0.1e310 is 1e309 and does not, and a 1 with 309 zeros and e-2 is 1e307 and passes. Exponents
    // of twenty digits are there because they overflow a 64-bit integer; a zero stays zero under
    // them.
    const std::string kRange = "a number beyond the server's range (at most 1.7976931348623157e308 "
                               "either way)";
    const std::string kWhole = "a number with more digits than the server keeps (81 before the "
                               "point)";
    // Given when the part before the point fits by itself but the two parts together do not. Where
    // the whole part is already too long, as in a hundred digits followed by .5, the reason above
    // comes first.
    const std::string kFraction = "a number with more digits than the server keeps (81 in groups "
                                  "of 9 before and after the point)";
    // In the cases without an exponent each side of the point is cut into groups of nine by
    // itself, and a group begun counts in full. 72 digits and 9 make 8 + 1 = 9 groups and pass; 73
    // and 9 make 9 + 1 = 10 and fail; 10 and 64 make 2 + 8 = 10 and fail with only 74 digits.
    // Leading zeros of a long whole part are free, but a lone 0 before the point still costs a
    // group: 73 decimals pass after "." and fail after "0.".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"1e308", ""},
        {"1.7976931348623157e308", ""},
        {"1.7976931348623158e308", ""}, // rounds to the largest double
        {"-1.7976931348623157E+308", ""},
        {"+1e308", ""},
        {".1e309", ""},
        {Repeat('0', 30) + "1e308", ""},
        {"1" + Repeat('0', 308) + "e0", ""},
        {"1" + Repeat('0', 309) + "e-2", ""},
        {"0." + Repeat('0', 400) + "1e400", ""},
        {"1e-400", ""}, // too small: 0
        {"-4.9e-324", ""},
        {"0e999999", ""},
        {"0.0e99999999999999999999", ""},
        {"1e-99999999999999999999", ""},
        {"1.8e308", kRange},
        {"1.7976931348623159e308", kRange},
        {"1e309", kRange},
        {"-1e309", kRange},
        {"+1E+309", kRange},
        {"1e0309", kRange},
        {"10e308", kRange},
        {"0.1e310", kRange},
        {"1e99999999999999999999", kRange},
        {"1" + Repeat('0', 309) + "e0", kRange},
        {"1" + Repeat('0', 400) + "e-5", kRange},
        {Repeat('9', 81), ""},
        {"-" + Repeat('5', 81), ""},
        {Repeat('0', 100) + Repeat('5', 81), ""},
        {"1." + Repeat('1', 72), ""},
        {Repeat('5', 72) + "." + Repeat('6', 9), ""},
        {"." + Repeat('0', 72) + "1", ""},
        {"-." + Repeat('0', 72) + "1", ""},
        {"0." + Repeat('0', 71) + "1", ""},
        {"1." + Repeat('1', 72) + Repeat('0', 20), ""}, // only zeros dropped
        {Repeat('7', 82), kWhole},
        {"-" + Repeat('7', 100) + ".5", kWhole},
        {"1." + Repeat('1', 73), kFraction},
        {"0." + Repeat('0', 72) + "1", kFraction},
        {"00." + Repeat('0', 72) + "1", kFraction},
        {Repeat('5', 72) + "." + Repeat('6', 10), kFraction},
        {Repeat('5', 73) + "." + Repeat('6', 9), kFraction},
        {Repeat('5', 10) + "." + Repeat('0', 63) + "1", kFraction},
    };
    for (const auto& [number, reason] : cases) {
        SCOPED_TRACE(number);
        TAssignment assignment;
        const std::string line = "a=" + number;
        const char* refused = ParseAssignment(line, assignment);
        // An empty reason in the table stands for an accepted number. The null pointer is turned
        // into "" first, as a std::string cannot be made from it.
        EXPECT_EQ(refused == nullptr ? "" : std::string(refused), reason);
    }
}

// Lines that start with the column the learnt order expects, or the one after it, are read
// without ParseAssignment: they must be read as it reads them, whatever follows the name.
TEST(JudgeFieldLineTest, LikelyColumnsReadAsParseAssignmentReadsThem) {
    const std::string longName(15, 'n');
    // The records are read in this order, and each may depend on what the ones before it taught.
    // Among them are near misses of a likely column: a blank or tab beside the equals sign, a
    // value left open, and names that only begin like another, such as bbb after bb or f606a_2x
    // after f606a_2.
    const std::vector<std::vector<std::string>> records = {
        {"a='x'", "bb='y'", "ccc=1", longName + "='z'", "`d d`='w'", "f606a_2='v'"},
        {"a='x'", "ccc='y'", longName + "=2", "`d d`='w'", "f606a_2='v'"}, // bb left out
        {"a='", "bb= 'y'", "ccc='y", "ccc='again'", "bbb='x'", "`d d`='w"},
        {"a='x'", "ccc='y'", "`d d`='w'", "f606a_2='v'", "f606a_2=NULL"},
        {"ab='x'", "a='x'", "a='x', b='y'", "bb\t='y'", "f606a_2='v'", "f606a_2x='v'"},
        // Records in three orders, twice round, so that each column's recent followers take
        // turns, with names that start alike and columns set again right after one of them.
        {"a='x'", "bb='z'", "ccc='y'", "f606a_2='v'", "f606a_20='v'"},
        {"a='x'", "ccc='y'", "f606a_2='v'", "bb='z'", "f606a_20='v'", "ccc='again'"},
        {"a='x'", "f606a_2='v'", "bb='z'", "ccc='y'", "f606a_20='v'", "f606a_2='v'"},
        {"a='x'", "bb='z'", "ccc='y'", "f606a_2='v'", "f606a_20='v'"},
        {"a='x'", "ccc='y'", "f606a_2='v'", "bb='z'", "f606a_20='v'", "bb='z'"},
        {"a='x'", "f606a_2='v'", "bb='z'", "ccc='y'", "f606a_20='v'", "f606a_2\t='v'"},
        {"bb='z'", "a='x'", "a='x'", "f606a_20='v'", "f606a_2='v'"},
    };
    // One object for all records: Clear starts a new record, and the learnt order is meant to
    // outlast it. Declared inside the loop, it would have no earlier record to go by.
    TRecordColumns columns;
    std::int64_t line = 0;
    for (const auto& record : records) {
        columns.Clear();
        std::vector<std::string> seen;
        for (const std::string& field : record) {
            SCOPED_TRACE(field);
            // Lines count from 1, because a FirstLine of 0 means that the column was not set
            // before in this record.
            ++line;
            TAssignment plain;
            const char* reason = ParseAssignment(field, plain);
            const TFieldLine judged = JudgeFieldLine(field, line, columns);
            EXPECT_EQ(judged.Refused == nullptr, reason == nullptr);
            if (reason != nullptr) {
                EXPECT_STREQ(judged.Refused, reason);
                // A refused line must not use up a column number. In the third record ccc='y is
                // refused, so ccc='again' after it is still the first ccc and gets number 2, after
                // a and bb.
                continue;
            }
            const TAssignment& read = judged.Assignment;
            EXPECT_EQ(read.Column, plain.Column);
            EXPECT_EQ(read.Quoted, plain.Quoted);
            EXPECT_EQ(read.Quote, plain.Quote);
            EXPECT_EQ(read.Value, plain.Value);
            EXPECT_EQ(read.Null, plain.Null);
            const auto first = std::find(seen.begin(), seen.end(), plain.Column);
            // Columns are numbered from 0 in the order in which the record first sets them, and a
            // repeated one keeps its number. In the fourth record f606a_2 comes fourth and gets 3;
            // f606a_2=NULL gets 3 again, now with a FirstLine. A new column is not found, so first
            // is the end and the difference is the next free number.
            EXPECT_EQ(judged.Seen.Column, first - seen.begin());
            EXPECT_EQ(judged.Seen.FirstLine != 0, first != seen.end());
            if (first == seen.end()) {
                seen.emplace_back(plain.Column);
            }
        }
    }
}

} // namespace
