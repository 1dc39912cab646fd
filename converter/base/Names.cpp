/*
 * Tells whether a text is one name or a "db.table" pair, splits and unquotes names, and makes the
 * control bytes of a line visible. The checks and the split rest on IdentifierEnd and so agree on
 * what a name is; Unquoted looks at the outer backticks alone.
 */
#include "quenlo/Names.h"

#include <cstdio>

#include "base/Identifier.h"

namespace quenlo {

namespace {

std::size_t IdentifierLength(std::string_view text) {
    return static_cast<std::size_t>(IdentifierEnd(text.data(), text.data() + text.size()) -
                                    text.data());
}

} // namespace

bool IsIdentifier(std::string_view name) {
    return !name.empty() && IdentifierLength(name) == name.size();
}

bool IsTableName(std::string_view name) {
    std::size_t length = IdentifierLength(name);
    if (length == 0) {
        return false;
    }
    if (length == name.size()) {
        return true;
    }
    // length is below the size here, so the index holds. "a.b.c" fails, as IsIdentifier must take
    // all of "b.c".
    return name[length] == '.' && IsIdentifier(name.substr(length + 1));
}

TTableNameParts SplitTableName(std::string_view name) {
    const std::size_t length = IdentifierLength(name);
    if (length > 0 && length < name.size() && name[length] == '.' &&
        IsIdentifier(name.substr(length + 1))) {
        return {name.substr(0, length), name.substr(length + 1)};
    }
    return {{}, name};
}

std::string_view Unquoted(std::string_view identifier) {
    // A lone backtick is no pair: front and back would be the same byte.
    if (identifier.size() >= 2 && identifier.front() == '`' && identifier.back() == '`') {
        return identifier.substr(1, identifier.size() - 2);
    }
    return identifier;
}

// maxShown counts bytes of line, not of the result: a tab becomes the four characters "\x09".
std::string Visible(std::string_view line, std::size_t maxShown) {
    std::string shown;
    for (std::size_t i = 0; i < line.size() && i < maxShown; ++i) {
        auto c = static_cast<unsigned char>(line[i]);
        if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            shown += hex;
        } else {
            shown += static_cast<char>(c);
        }
    }
    if (line.size() > maxShown) {
        // Do not leave half of a UTF-8 character behind.
        while (!shown.empty() && (static_cast<unsigned char>(shown.back()) & 0xC0) == 0x80) {
            shown.pop_back();
        }
        // The lead byte goes too, even if its character was whole: a cut right after C3 A9 drops
        // both.
        if (!shown.empty() && static_cast<unsigned char>(shown.back()) >= 0xC0) {
            shown.pop_back();
        }
        shown += "...";
    }
    return shown;
}

} // namespace quenlo
