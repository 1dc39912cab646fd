#pragma once

#include <cstring>
#include <string>
#include <string_view>

// How a line of the export is read, shared by the conversion and the check so that both judge a
// line the same way.

// Trimming treats every byte from 0 to 32 as white space.
inline bool IsWhite(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

// The assignment part of a field line: everything through the first blank (the token) dropped,
// then the trailing white space, which would otherwise hide a closing apostrophe.
inline std::string_view FieldText(std::string_view line) {
    // Tokens are a few bytes long: a plain loop beats a call to memchr.
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == ' ') {
            line.remove_prefix(i + 1);
            break;
        }
    }
    while (!line.empty() && IsWhite(line.back())) {
        line.remove_suffix(1);
    }
    return line;
}

// A field text that closes a record: nothing left, or exactly "*****".
inline bool IsRecordEnd(std::string_view field) {
    return field.empty() || field == "*****";
}

// The line as a user can read it in a message: control bytes written as \xNN, long lines cut.
std::string Visible(std::string_view line);
