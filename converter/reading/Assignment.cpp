#include "reading/Assignment.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "base/Identifier.h"

namespace quenlo {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::size_t Digits(std::string_view text, std::size_t i) {
    while (i < text.size() && IsDigit(text[i])) {
        ++i;
    }
    return i;
}

// [+-]digits[.digits][e[+-]digits], or [+-].digits[e[+-]digits]; exponent is where its "e" is,
// or npos.
bool IsNumber(std::string_view text, std::size_t& exponent) {
    exponent = std::string_view::npos;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    std::size_t end = Digits(text, i);
    bool whole = end > i;
    i = end;
    if (i < text.size() && text[i] == '.') {
        end = Digits(text, i + 1);
        if (end == i + 1) {
            return false;
        }
        i = end;
    } else if (!whole) {
        return false;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        exponent = i;
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        end = Digits(text, i);
        if (end == i) {
            return false;
        }
        i = end;
    }
    return i == text.size();
}

// Whether a number with an exponent is at least 1 in magnitude: where its first nonzero digit
// stands, moved by the exponent, tells. mantissa is the number up to its "e".
bool AtLeastOne(std::string_view mantissa, std::string_view exponent) {
    if (mantissa[0] == '-' || mantissa[0] == '+') {
        mantissa.remove_prefix(1);
    }
    std::int64_t power = -1; // of ten, of the first nonzero digit
    bool nonzero = false;
    bool pointPassed = false;
    for (const char c : mantissa) {
        if (c == '.') {
            pointPassed = true;
        } else if (nonzero) {
            if (!pointPassed) {
                ++power; // another digit before the point
            }
        } else if (c != '0') {
            nonzero = true;
            if (!pointPassed) {
                power = 0;
            }
        } else if (pointPassed) {
            --power; // a zero between the point and the first nonzero digit
        }
    }
    if (!nonzero) {
        return false;
    }
    const bool negative = exponent[0] == '-';
    std::int64_t shift = 0; // large enough to decide, however many digits follow
    for (const char c : exponent.substr(exponent[0] == '-' || exponent[0] == '+' ? 1 : 0)) {
        if (shift < (std::int64_t{1} << 40)) {
            shift = shift * 10 + (c - '0');
        }
    }
    return power + (negative ? -shift : shift) >= 0;
}

// Why the server would not load a number as written, or nullptr; e is where its exponent's "e"
// is, or npos. It reads a number with an
// exponent as a double and refuses one beyond the double's range ("Illegal double"), but takes
// one too small for it as 0. It reads one without an exponent as a decimal of at most nine
// groups of nine digits, those before the point (without leading zeros, one at least where
// there are any) and those after it: more before the point give its largest decimal (65 nines)
// with only a warning, and the digits after the point that no longer fit are dropped without one.
const char* RefusedNumber(std::string_view number, std::size_t e) {
    if (e != std::string_view::npos) {
        // from_chars reads a minus sign but no plus sign.
        const std::string_view text = number[0] == '+' ? number.substr(1) : number;
        double value = 0;
        const std::from_chars_result read =
            std::from_chars(text.data(), text.data() + text.size(), value);
        if (read.ec == std::errc::result_out_of_range &&
            AtLeastOne(number.substr(0, e), number.substr(e + 1))) {
            return "a number beyond the server's range (at most 1.7976931348623157e308 either way)";
        }
        return nullptr;
    }
    constexpr std::size_t kGroup = 9;
    constexpr std::size_t kGroups = 9;
    if (number.size() <= kGroup * (kGroups - 1)) {
        return nullptr; // 72 digits always fit, however they stand around the point
    }
    std::size_t i = number[0] == '-' || number[0] == '+' ? 1 : 0;
    const std::size_t point = std::min(number.find('.'), number.size());
    std::size_t whole = point - i;
    while (whole > 1 && number[i] == '0') {
        ++i;
        --whole;
    }
    const std::size_t wholeGroups = (whole + kGroup - 1) / kGroup;
    if (wholeGroups > kGroups) {
        return "a number with more digits than the server keeps (81 before the point)";
    }
    const std::size_t kept = point + 1 + (kGroups - wholeGroups) * kGroup;
    if (point < number.size() &&
        number.find_first_not_of('0', std::min(kept, number.size())) != std::string_view::npos) {
        return "a number with more digits than the server keeps (81 in groups of 9 before and "
               "after the point)";
    }
    return nullptr;
}

const char* SkipBlanks(const char* p, const char* end) {
    while (p < end && IsBlank(*p)) {
        ++p;
    }
    return p;
}

// Whether the identifier at from is expected, itself an identifier: its bytes, and no more bytes
// of a name after them unless it is one in backticks, which ends at its closing backtick.
bool StartsWithIdentifier(const char* from, const char* end, std::string_view expected) {
    const auto left = static_cast<std::size_t>(end - from);
    return !expected.empty() && left >= expected.size() && *from == expected.front() &&
           std::memcmp(from, expected.data(), expected.size()) == 0 &&
           (expected.front() == '`' || left == expected.size() ||
            !IsNameByte(from[expected.size()]));
}

} // namespace

const char* ParseAssignment(std::string_view line, TAssignment& assignment,
                            std::string_view expected) {
    const char* const begin = line.data();
    const char* const end = begin + line.size();
    const char* column = SkipBlanks(begin, end);
    assignment.Expected = StartsWithIdentifier(column, end, expected);
    const char* columnEnd =
        assignment.Expected ? column + expected.size() : IdentifierEnd(column, end);
    if (columnEnd == column) {
        if (line.find_first_not_of('*') == std::string_view::npos) {
            return "a line of asterisks other than \"*****\"";
        }
        return "not a column name";
    }
    assignment.Column = std::string_view(column, static_cast<std::size_t>(columnEnd - column));
    const char* p = SkipBlanks(columnEnd, end);
    if (p == end || *p != '=') {
        return line.find('=') == std::string_view::npos ? "no '='" : "not a column name";
    }
    p = SkipBlanks(p + 1, end);
    if (p == end) {
        return "no value after '='";
    }
    std::string_view value(p, static_cast<std::size_t>(end - p));
    assignment.Value = static_cast<std::size_t>(p - begin);
    if (*p == '\'') {
        assignment.Quoted = true;
        assignment.Quote = static_cast<std::size_t>(p - begin);
        if (end[-1] == '\'') {
            return nullptr;
        }
        return value.find('\'', 1) == std::string_view::npos ? "quoted value not closed"
                                                             : "text after the closing apostrophe";
    }
    assignment.Quoted = false;
    assignment.Null = EqualsNoCase(value, "null");
    if (std::size_t exponent = 0; IsNumber(value, exponent)) {
        return RefusedNumber(value, exponent);
    }
    if (assignment.Null || EqualsNoCase(value, "true") || EqualsNoCase(value, "false")) {
        return nullptr;
    }
    if (value.find_first_of("'\\") != std::string_view::npos) {
        return "an apostrophe or backslash outside a quoted value";
    }
    return "not a quoted string, number, NULL, TRUE or FALSE";
}

} // namespace quenlo
