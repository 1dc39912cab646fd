#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "BulkRows.h"

using quenlo::TCellKind;
using quenlo::TValueCell;

namespace {

// Takes a statement of the given columns whose cells are given row after row.
bool Take(TBulkRows& bulk, const std::vector<std::string_view>& columns,
          const std::vector<TValueCell>& cells) {
    const std::vector<std::size_t> rowStarts(cells.size() / columns.size(), 0);
    quenlo::TStatementRows rows;
    rows.Head = "INSERT INTO t (a, b)";
    rows.Columns = columns;
    rows.RowStarts = rowStarts;
    rows.Cells = cells;
    return bulk.Take(rows);
}

// Each column is bound as the one type that gives what its values as written give; a column
// that no one type gives the same (an exponent, text among numbers) leaves the statement to go
// as text.
TEST(BulkRowsTest, EachColumnTakesOneType) {
    struct TCase {
        const char* Name;
        std::vector<TValueCell> Cells; // two columns
        bool Bulk;
        enum_field_types A = MYSQL_TYPE_NULL;
        enum_field_types B = MYSQL_TYPE_NULL;
    };
    const TCase cases[] = {
        {"text and whole numbers",
         {{TCellKind::Text, "x"},
          {TCellKind::Whole, "-12"},
          {TCellKind::Text, ""},
          {TCellKind::Whole, "+7"}},
         true,
         MYSQL_TYPE_STRING,
         MYSQL_TYPE_LONGLONG},
        {"whole numbers among decimals are decimals, TRUE and FALSE numbers",
         {{TCellKind::Decimal, "3.50"},
          {TCellKind::True, ""},
          {TCellKind::Whole, "2"},
          {TCellKind::False, ""}},
         true,
         MYSQL_TYPE_NEWDECIMAL,
         MYSQL_TYPE_LONGLONG},
        {"a whole number beyond 64 bits is a decimal",
         {{TCellKind::Whole, "123456789012345678901234567890"},
          {TCellKind::Null, ""},
          {TCellKind::Whole, "1"},
          {TCellKind::Default, ""}},
         true,
         MYSQL_TYPE_NEWDECIMAL,
         MYSQL_TYPE_STRING},
        {"a double",
         {{TCellKind::Double, "1e3"},
          {TCellKind::Whole, "1"},
          {TCellKind::Whole, "2"},
          {TCellKind::Whole, "3"}},
         false},
        {"text among numbers",
         {{TCellKind::Whole, "1"},
          {TCellKind::Text, "1"},
          {TCellKind::Text, "2"},
          {TCellKind::Whole, "3"}},
         false},
    };
    for (const TCase& c : cases) {
        TBulkRows bulk;
        ASSERT_EQ(Take(bulk, {"a", "b"}, c.Cells), c.Bulk) << c.Name;
        if (!c.Bulk) {
            continue;
        }
        EXPECT_EQ(bulk.Insert(), "INSERT INTO t (a, b) VALUES (?, ?)") << c.Name;
        EXPECT_EQ(bulk.Rows(), 2u) << c.Name;
        std::vector<MYSQL_BIND>& binds = bulk.Binds();
        ASSERT_EQ(binds.size(), 2u) << c.Name;
        EXPECT_EQ(binds[0].buffer_type, c.A) << c.Name;
        EXPECT_EQ(binds[1].buffer_type, c.B) << c.Name;
    }
}

// The bytes bound are the cells' (text with its escapes already undone, a decimal's digits, a
// truth as 1 or 0 among decimals), with NULL and DEFAULT as indicators.
TEST(BulkRowsTest, BindsTheCellsBytesAndIndicators) {
    TBulkRows bulk;
    const std::string nul("a\0b", 3);
    ASSERT_TRUE(Take(bulk, {"a", "b"},
                     {{TCellKind::Text, nul},
                      {TCellKind::Decimal, "1.5"},
                      {TCellKind::Null, ""},
                      {TCellKind::True, ""},
                      {TCellKind::Default, ""},
                      {TCellKind::Whole, "-4"}}));
    std::vector<MYSQL_BIND>& binds = bulk.Binds();
    const auto* text = static_cast<const char* const*>(binds[0].buffer);
    EXPECT_EQ(std::string(text[0], binds[0].length[0]), nul);
    EXPECT_EQ(binds[0].u.indicator[1], STMT_INDICATOR_NULL);
    EXPECT_EQ(binds[0].u.indicator[2], STMT_INDICATOR_DEFAULT);
    const auto* numbers = static_cast<const char* const*>(binds[1].buffer);
    const std::vector<std::string> expected = {"1.5", "1", "-4"};
    for (std::size_t row = 0; row < expected.size(); ++row) {
        EXPECT_EQ(std::string(numbers[row], binds[1].length[row]), expected[row]);
    }
}

// An AUTO_INCREMENT column numbers none of the rows itself only when each gives a number but 0.
TEST(BulkRowsTest, AllNumberedOnlyWhenEveryRowGivesANumber) {
    struct TCase {
        std::vector<TValueCell> Cells; // one column
        bool Numbered;
    };
    const TCase cases[] = {
        {{{TCellKind::Whole, "1"}, {TCellKind::Whole, "2"}}, true},
        {{{TCellKind::Whole, "1"}, {TCellKind::Whole, "0"}}, false},
        {{{TCellKind::Whole, "1"}, {TCellKind::Null, ""}}, false},
        {{{TCellKind::Whole, "1"}, {TCellKind::Default, ""}}, false},
        {{{TCellKind::Decimal, "1.0"}, {TCellKind::Whole, "2"}}, false},
    };
    for (const TCase& c : cases) {
        TBulkRows bulk;
        ASSERT_TRUE(Take(bulk, {"a"}, c.Cells));
        EXPECT_EQ(bulk.AllNumbered(0), c.Numbered) << c.Cells[1].Bytes;
    }
}

} // namespace
