#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quenlo {

// How names and lines of the export are judged and shown to a user.

// Trimming treats every byte from 0 to 32 as white space.
inline bool IsWhite(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

// text without the white space at either end.
inline std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsWhite(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsWhite(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// c in lower case when it is an ASCII capital; every other byte as it is.
inline char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether text is lower, which is in lower case, with its ASCII letters in any case.
inline bool EqualsNoCase(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (LowerAscii(text[i]) != lower[i]) {
            return false;
        }
    }
    return true;
}

// A column, database or table name: a run of ASCII letters, digits, "_", "$" and bytes
// 0x80-0xFF that is not all digits, or a name in backticks without backticks, apostrophes,
// backslashes or control characters.
bool IsIdentifier(std::string_view name);
// One identifier, or two joined by "." (database.table).
bool IsTableName(std::string_view name);

// A table name split at the "." that IsTableName takes between its database and its table, each
// part as written; Database is empty when the name has none, or is not a table name.
struct TTableNameParts {
    std::string_view Database;
    std::string_view Table;
};
TTableNameParts SplitTableName(std::string_view name);
// An identifier without the backticks it may be written in.
std::string_view Unquoted(std::string_view identifier);

// The line as a user can read it in a message: control bytes written as \xNN, lines longer
// than maxShown bytes cut.
std::string Visible(std::string_view line, std::size_t maxShown = 200);

} // namespace quenlo
