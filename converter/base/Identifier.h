#pragma once

#include <array>
#include <cstddef>

namespace quenlo {

// What the script reads as one name: a run of ASCII letters, digits, "_", "$" and bytes
// 0x80-0xFF that is not all digits, or a name in backticks without backticks, apostrophes,
// backslashes or control characters. Inline, as the reading of every field line starts with it.

inline bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

constexpr std::array<bool, 256> MakeNameBytes() {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c) {
        table[static_cast<std::size_t>(c)] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                             (c >= '0' && c <= '9') || c == '_' || c == '$' ||
                                             c >= 0x80;
    }
    return table;
}
inline constexpr std::array<bool, 256> kNameByte = MakeNameBytes();

// A byte a bare name may hold.
inline bool IsNameByte(char c) {
    return kNameByte[static_cast<unsigned char>(c)];
}

// A byte a name in backticks may hold.
inline bool IsQuotedNameByte(char c) {
    auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u != 0x7F && c != '`' && c != '\'' && c != '\\';
}

// The end of the name starting at from, from itself when there is none.
inline const char* IdentifierEnd(const char* from, const char* end) {
    if (from < end && *from == '`') {
        const char* p = from + 1;
        while (p < end && IsQuotedNameByte(*p)) {
            ++p;
        }
        return p > from + 1 && p < end && *p == '`' ? p + 1 : from;
    }
    const char* p = from;
    while (p < end && IsDigit(*p)) {
        ++p;
    }
    const char* digitsEnd = p;
    while (p < end && IsNameByte(*p)) {
        ++p;
    }
    // A name of digits only would be read as a number.
    return p == digitsEnd ? from : p;
}

} // namespace quenlo
