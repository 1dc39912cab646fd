/*
 * Turns the cells of one multi-row statement into column arrays that a prepared INSERT can be
 * bound to. Take() walks the cells row by row; TakeCell() appends each value's bytes to one shared
 * buffer and its offset, length, flag and integer to its column, while Note() settles the column's
 * type. Binds() and AllNumbered() read what Take() left, so they belong after a Take() that
 * returned true.
 */
#include "BulkRows.h"

#include <charconv>

namespace {

// A whole number that fits in 64 bits; a longer one the server reads as a decimal.
bool FitsInteger(std::string_view text, long long& value) {
    // std::from_chars takes no leading plus, so "+12" is parsed as "12".
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up; on overflow value keeps what the caller put there.
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

} // namespace

bool TBulkRows::Take(const quenlo::TStatementRows& rows) {
    FRows = 0;
    FBytes.clear();
    const std::size_t width = rows.Columns.size();
    // The columns' arrays keep their room from one statement to the next, which are alike.
    FColumns.resize(width);
    for (TColumn& column : FColumns) {
        column.Kind = TKind::None;
        column.Offsets.clear();
        column.Lengths.clear();
        column.Flags.clear();
        column.Integers.clear();
    }
    // Each row must have a cell for each column, since cell % width picks the column below: with 3
    // columns, cell 7 is row 2, column 1, counting from 0.
    if (rows.Head.empty() || width == 0 || rows.Cells.size() != width * rows.RowStarts.size()) {
        return false;
    }
    FBytes.reserve(rows.Text.size());
    FInsert.assign(rows.Head);
    FInsert += " VALUES (";
    FPacketBytes = FInsert.size() + 64;
    for (std::size_t cell = 0; cell < rows.Cells.size(); ++cell) {
        if (!TakeCell(rows.Cells[cell], FColumns[cell % width])) {
            return false;
        }
    }
    // Set only now, so that a refused statement leaves Rows() at 0.
    FRows = rows.RowStarts.size();
    for (std::size_t i = 0; i < width; ++i) {
        FInsert += i == 0 ? "?" : ", ?";
    }
    FInsert += ")";
    return true;
}

bool TBulkRows::TakeCell(const quenlo::TValueCell& cell, TColumn& column) {
    using quenlo::TCellKind;
    column.Offsets.push_back(FBytes.size());
    // A 0 holds the row's place, so that the array stays indexed by row for NULL and text too.
    column.Integers.push_back(0);
    char flag = STMT_INDICATOR_NONE;
    long long number = 0;
    switch (cell.Kind) {
    case TCellKind::Text:
        FBytes += cell.Bytes;
        if (!Note(column, TKind::Text)) {
            return false;
        }
        break;
    case TCellKind::Null:
        flag = STMT_INDICATOR_NULL;
        break;
    case TCellKind::Default:
        flag = STMT_INDICATOR_DEFAULT;
        break;
    case TCellKind::True:
    case TCellKind::False:
        // Its text too, for a column that turns out to hold decimals.
        column.Integers.back() = cell.Kind == TCellKind::True ? 1 : 0;
        FBytes += cell.Kind == TCellKind::True ? '1' : '0';
        if (!Note(column, TKind::Integer)) {
            return false;
        }
        break;
    case TCellKind::Whole:
    case TCellKind::Decimal: {
        const bool integer = cell.Kind == TCellKind::Whole && FitsInteger(cell.Bytes, number);
        column.Integers.back() = number;
        FBytes += cell.Bytes;
        if (!Note(column, integer ? TKind::Integer : TKind::Decimal)) {
            return false;
        }
        break;
    }
    case TCellKind::Double:
        // The server reads it as a double, which no binding here gives the same way.
        return false;
    }
    // What this cell added: "abc" after 5 earlier bytes has offset 5 and length 3; NULL has length
    // 0.
    column.Lengths.push_back(static_cast<unsigned long>(FBytes.size() - column.Offsets.back()));
    column.Flags.push_back(flag);
    FPacketBytes += 10 + column.Lengths.back();
    return true;
}

// A column takes values of one kind; whole numbers among decimals are decimals too.
bool TBulkRows::Note(TColumn& column, TKind kind) {
    // With 3 and then 2.5 the column turns to decimal, and the 3 goes by its digits in FBytes,
    // which TakeCell() kept for this.
    const bool numbers = (column.Kind == TKind::Integer && kind == TKind::Decimal) ||
                         (column.Kind == TKind::Decimal && kind == TKind::Integer);
    if (column.Kind == TKind::None || column.Kind == kind || numbers) {
        column.Kind = numbers ? TKind::Decimal : kind;
        return true;
    }
    return false;
}

std::vector<MYSQL_BIND>& TBulkRows::Binds() {
    FBinds.assign(FColumns.size(), MYSQL_BIND{});
    for (std::size_t i = 0; i < FColumns.size(); ++i) {
        TColumn& column = FColumns[i];
        MYSQL_BIND& bind = FBinds[i];
        bind.u.indicator = column.Flags.data();
        if (column.Kind == TKind::Integer) {
            bind.buffer_type = MYSQL_TYPE_LONGLONG;
            bind.buffer = column.Integers.data();
            continue;
        }
        // Offsets become pointers only here, once FBytes has stopped growing and can no longer
        // move.
        column.Values.clear();
        for (std::size_t offset : column.Offsets) {
            column.Values.push_back(FBytes.data() + offset);
        }
        // A column of only NULL and DEFAULT is still of kind None and goes as a string, its
        // indicators deciding.
        bind.buffer_type =
            column.Kind == TKind::Decimal ? MYSQL_TYPE_NEWDECIMAL : MYSQL_TYPE_STRING;
        bind.buffer = column.Values.data();
        bind.length = column.Lengths.data();
    }
    return FBinds;
}

bool TBulkRows::AllNumbered(std::size_t column) const {
    if (column >= FColumns.size() || FColumns[column].Kind != TKind::Integer) {
        return false;
    }
    const TColumn& numbers = FColumns[column];
    for (std::size_t row = 0; row < FRows; ++row) {
        if (numbers.Flags[row] != STMT_INDICATOR_NONE || numbers.Integers[row] == 0) {
            return false;
        }
    }
    return true;
}
