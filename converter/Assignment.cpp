/*
 * Checks one line of the form "column = value" and finds where its parts lie, moving an index from
 * left to right. ParseAssignment() returns nullptr for a good line and otherwise the reason it was
 * refused; it fills the assignment as it goes, so after a refusal some fields may already be set.
 * The checks for column and table names rest on the same identifier scan, so all three agree on
 * what a name is.
 */
#include "Assignment.h"

#include <array>

namespace {

// Bytes from 0x80 up count as name bytes, so letters of any multi-byte or 8-bit character set pass
// without being decoded.
constexpr std::array<bool, 256> MakeNameBytes() {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c) {
        table[static_cast<std::size_t>(c)] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                             (c >= '0' && c <= '9') || c == '_' || c == '$' ||
                                             c >= 0x80;
    }
    return table;
}
constexpr std::array<bool, 256> kNameByte = MakeNameBytes();

bool IsNameByte(char c) {
    // Where char is signed, a byte from 0x80 up would be a negative index without the cast.
    return kNameByte[static_cast<unsigned char>(c)];
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Between backquotes blanks and punctuation are allowed too, but a backquote always ends the name:
// a doubled one is not read as an escape.
bool IsQuotedNameByte(char c) {
    auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u != 0x7F && c != '`' && c != '\'' && c != '\\';
}

// The length of the identifier at the start of text, 0 when there is none.
std::size_t IdentifierLength(std::string_view text) {
    if (!text.empty() && text[0] == '`') {
        std::size_t i = 1;
        while (i < text.size() && IsQuotedNameByte(text[i])) {
            ++i;
        }
        // The length counts both backquotes, so `AB` gives 4; an empty pair or a missing closing
        // one gives 0.
        return i > 1 && i < text.size() && text[i] == '`' ? i + 1 : 0;
    }
    std::size_t i = 0;
    bool allDigits = true;
    while (i < text.size() && IsNameByte(text[i])) {
        allDigits = allDigits && IsDigit(text[i]);
        ++i;
    }
    // Digits alone are no name: "12" gives 0 but "1A" gives 2. An empty run leaves allDigits true
    // and gives 0 as well.
    return allDigits ? 0 : i;
}

// Returns the index after the digits, or i itself when there are none, which is how IsNumber()
// notices a missing part.
std::size_t Digits(std::string_view text, std::size_t i) {
    while (i < text.size() && IsDigit(text[i])) {
        ++i;
    }
    return i;
}

// [+-]digits[.digits][e[+-]digits], or [+-].digits[e[+-]digits]
bool IsNumber(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    std::size_t end = Digits(text, i);
    bool whole = end > i;
    i = end;
    if (i < text.size() && text[i] == '.') {
        end = Digits(text, i + 1);
        // A point needs digits after it: "5." is refused, while ".5" passes.
        if (end == i + 1) {
            return false;
        }
        i = end;
    } else if (!whole) {
        return false;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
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
    // Whatever is left over refuses the text: "1.2.3" stops at index 3 of 5.
    return i == text.size();
}

// Only text is folded, and only its ASCII letters, so upper must be given in capitals.
bool EqualsNoCase(std::string_view text, std::string_view upper) {
    if (text.size() != upper.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c =
            text[i] >= 'a' && text[i] <= 'z' ? static_cast<char>(text[i] - 'a' + 'A') : text[i];
        if (c != upper[i]) {
            return false;
        }
    }
    return true;
}

std::size_t SkipBlanks(std::string_view text, std::size_t i) {
    while (i < text.size() && IsBlank(text[i])) {
        ++i;
    }
    return i;
}

} // namespace

const char* ParseAssignment(std::string_view line, TAssignment& assignment) {
    std::size_t i = SkipBlanks(line, 0);
    std::size_t length = IdentifierLength(line.substr(i));
    if (length == 0) {
        if (line.find_first_not_of('*') == std::string_view::npos) {
            return "a line of asterisks other than \"*****\"";
        }
        return "not a column name";
    }
    assignment.Column = line.substr(i, length);
    i = SkipBlanks(line, i + length);
    if (i == line.size() || line[i] != '=') {
        // In "MY COL = 1" the name ends at the blank and "C" follows; the '=' further on shows
        // that the name is at fault, not a missing sign.
        return line.find('=') == std::string_view::npos ? "no '='" : "not a column name";
    }
    i = SkipBlanks(line, i + 1);
    if (i == line.size()) {
        return "no value after '='";
    }
    std::string_view value = line.substr(i);
    if (value[0] == '\'') {
        assignment.Quoted = true;
        // Quote is an index into line, not into value: 4 for "A = 'x'".
        assignment.Quote = i;
        // The apostrophe must be the line's last byte, so even a blank after it is refused.
        if (line.back() == '\'') {
            return nullptr;
        }
        return value.find('\'', 1) == std::string_view::npos ? "quoted value not closed"
                                                             : "text after the closing apostrophe";
    }
    assignment.Quoted = false;
    if (IsNumber(value) || EqualsNoCase(value, "NULL") || EqualsNoCase(value, "TRUE") ||
        EqualsNoCase(value, "FALSE")) {
        return nullptr;
    }
    if (value.find_first_of("'\\") != std::string_view::npos) {
        return "an apostrophe or backslash outside a quoted value";
    }
    return "not a quoted string, number, NULL, TRUE or FALSE";
}

bool IsIdentifier(std::string_view name) {
    return !name.empty() && IdentifierLength(name) == name.size();
}

// Takes "table" or "database.table". A point ends a plain identifier but belongs to a backquoted
// one, so `a.b` is a single name; "a.b.c" fails because "b.c" is not one identifier.
bool IsTableName(std::string_view name) {
    std::size_t length = IdentifierLength(name);
    if (length == 0) {
        return false;
    }
    if (length == name.size()) {
        return true;
    }
    return name[length] == '.' && IsIdentifier(name.substr(length + 1));
}
