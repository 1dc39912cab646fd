#include "BulkRows.h"

#include <charconv>
#include <cstring>
#include <limits>

namespace {

constexpr std::string_view kValues = ") VALUES\r\n";

bool SameLetters(std::string_view text, std::string_view upper) {
    if (text.size() != upper.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i] >= 'a' && text[i] <= 'z' ? static_cast<char>(text[i] - 32) : text[i];
        if (c != upper[i]) {
            return false;
        }
    }
    return true;
}

// The kind of a bare number as the server reads it: a whole number that fits in 64 bits, a
// decimal, or (with an exponent) a double, which is left to the text.
bool IsWholeNumber(std::string_view text, long long& value) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool IsDecimal(std::string_view text) {
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        text.remove_prefix(1);
    }
    bool digits = false;
    bool point = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            digits = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digits;
}

} // namespace

bool TBulkRows::Take(std::string_view statement, const std::vector<std::size_t>& rowStarts) {
    FRows = 0;
    FBytes.clear();
    FColumns.clear();
    if (rowStarts.empty()) {
        return false;
    }
    const std::string_view header = statement.substr(0, rowStarts[0]);
    if (!header.ends_with(kValues)) {
        return false;
    }
    FInsert.assign(header.substr(0, header.size() - kValues.size() + 1));
    FInsert += " VALUES (";
    FPacketBytes = FInsert.size() + 64;
    for (std::size_t i = 0; i < rowStarts.size(); ++i) {
        const std::size_t end = i + 1 < rowStarts.size() ? rowStarts[i + 1] : statement.size();
        // Each row ends "),\r\n" but the last, ");\r\n".
        if (!TakeRow(statement.substr(rowStarts[i], end - rowStarts[i] - 3))) {
            return false;
        }
    }
    for (std::size_t i = 0; i < FColumns.size(); ++i) {
        FInsert += i == 0 ? "?" : ", ?";
    }
    FInsert += ")";
    return true;
}

// "(v1, v2, DEFAULT)"
bool TBulkRows::TakeRow(std::string_view row) {
    if (row.size() < 2 || row.front() != '(' || row.back() != ')') {
        return false;
    }
    row = row.substr(1, row.size() - 2);
    std::size_t column = 0;
    for (;; ++column) {
        if (FRows == 0) {
            FColumns.emplace_back();
        } else if (column >= FColumns.size()) {
            return false;
        }
        if (!TakeCell(row, FColumns[column])) {
            return false;
        }
        if (row.empty()) {
            break;
        }
        if (!row.starts_with(", ")) {
            return false;
        }
        row.remove_prefix(2);
    }
    ++FRows;
    return column + 1 == FColumns.size();
}

// Takes the value at the start of row, and leaves row after it.
bool TBulkRows::TakeCell(std::string_view& row, TColumn& column) {
    column.Offsets.push_back(FBytes.size());
    column.Integers.push_back(0);
    char flag = STMT_INDICATOR_NONE;
    if (!row.empty() && row.front() == '\'') {
        // The converter escapes with a backslash: apostrophes and backslashes, and CR, LF, NUL
        // and Ctrl-Z in joined values.
        std::size_t i = 1;
        for (; i < row.size() && row[i] != '\''; ++i) {
            char c = row[i];
            if (c == '\\' && i + 1 < row.size()) {
                c = row[++i];
                c = c == 'r' ? '\r' : c == 'n' ? '\n' : c == '0' ? '\0' : c == 'Z' ? '\x1a' : c;
            }
            FBytes += c;
        }
        if (i == row.size() || !Note(column, TKind::Text)) {
            return false;
        }
        row.remove_prefix(i + 1);
    } else {
        const std::size_t end = std::min(row.find(','), row.size());
        const std::string_view bare = row.substr(0, end);
        row.remove_prefix(end);
        long long number = 0;
        const bool isTrue = SameLetters(bare, "TRUE");
        const bool truth = isTrue || SameLetters(bare, "FALSE");
        if (SameLetters(bare, "NULL")) {
            flag = STMT_INDICATOR_NULL;
        } else if (bare == "DEFAULT") {
            flag = STMT_INDICATOR_DEFAULT;
        } else if (truth || IsWholeNumber(bare, number)) {
            column.Integers.back() = isTrue ? 1 : number;
            // Its text too, for a column that turns out to hold decimals.
            if (truth) {
                FBytes += isTrue ? '1' : '0';
            } else {
                FBytes += bare;
            }
            if (!Note(column, TKind::Integer)) {
                return false;
            }
        } else if (IsDecimal(bare)) {
            FBytes += bare;
            if (!Note(column, TKind::Decimal)) {
                return false;
            }
        } else {
            return false;
        }
    }
    column.Lengths.push_back(static_cast<unsigned long>(FBytes.size() - column.Offsets.back()));
    column.Flags.push_back(flag);
    FPacketBytes += 10 + column.Lengths.back();
    return true;
}

// A column takes values of one kind; whole numbers among decimals are decimals too.
bool TBulkRows::Note(TColumn& column, TKind kind) {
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
        column.Values.clear();
        for (std::size_t offset : column.Offsets) {
            column.Values.push_back(FBytes.data() + offset);
        }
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
