/*
 * Makes raw input bytes presentable in a message by writing control bytes as hex escapes and
 * marking shortened text with dots.
 */
#include "reading/FieldLine.h"

#include <cstdio>

namespace quenlo {

std::string Visible(std::string_view line, std::size_t maxShown) {
    std::string shown;
    // The limit counts input bytes, not output: one tab uses up one but adds four characters,
    // \x09.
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
        // A lead byte without its continuation goes too: 61 C3 A9 cut at 2 gives "a...".
        if (!shown.empty() && static_cast<unsigned char>(shown.back()) >= 0xC0) {
            shown.pop_back();
        }
        shown += "...";
    }
    return shown;
}

} // namespace quenlo
