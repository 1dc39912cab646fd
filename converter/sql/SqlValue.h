#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "base/ByteBuffer.h"
#include "quenlo/Cells.h"

namespace quenlo {

// How the export's text goes into the script as a value. A value is quoted text, written with a
// backslash before every apostrophe and every backslash, so that nothing in it can end the
// string and change what the script does; or a bare number, NULL, TRUE or FALSE, which the
// assignment's own rule lets through as they stand. Every form of that copy lives here.

// What kind of value an assignment sets, which says what it gives to a joined value.
enum class TValueKind {
    Quoted, // its text, between the apostrophes
    Null,   // nothing
    Other,  // a number, TRUE or FALSE: its text as written
};

// What a bare value other than NULL, a number, TRUE or FALSE as the assignment's rule lets them
// through, stands for.
constexpr TCellKind BareCellKind(std::string_view value) {
    if (!value.empty() && (value[0] == 't' || value[0] == 'T')) {
        return TCellKind::True;
    }
    if (!value.empty() && (value[0] == 'f' || value[0] == 'F')) {
        return TCellKind::False;
    }
    if (value.find_first_of("eE") != std::string_view::npos) {
        return TCellKind::Double;
    }
    return value.find('.') != std::string_view::npos ? TCellKind::Decimal : TCellKind::Whole;
}

// The room the escaped copy of that many bytes takes at most: every byte may get a backslash.
constexpr std::size_t EscapedSize(std::size_t bytes) {
    return 2 * bytes;
}

// The copies below may read and write up to kCopyPadding bytes past the ends they are given: the
// buffers they run on keep that many spare bytes.
constexpr std::size_t kCopyPadding = 64;
static_assert(TByteBuffer::kSlack >= kCopyPadding);

// Copies [from, end) to out with a backslash before every apostrophe and every backslash, and
// returns the end of the copy.
char* CopyEscaped(char* out, const char* from, const char* end);

// Copies n bytes to out and returns the end of the copy. Copies whole 32-byte steps; cheaper than
// memcpy for short pieces.
inline char* CopyPadded(char* out, const char* from, std::size_t n) {
    constexpr std::size_t kStep = 32;
    for (std::size_t done = 0; done < n; done += kStep) {
        std::memcpy(out + done, from + done, kStep);
    }
    return out + n;
}

// Copies text to out, escaping the quoted value that opens at quote, if there is one, which runs
// to the end of text, and returns the end of the copy. Room for text.size() + EscapedSize(text's
// value) bytes is enough.
[[gnu::always_inline]] inline char* CopyValue(char* out, std::string_view text,
                                              std::optional<std::size_t> quote) {
    if (!quote) {
        return CopyPadded(out, text.data(), text.size());
    }
    const std::size_t opened = *quote + 1;
    out = CopyPadded(out, text.data(), opened);
    const char* bodyEnd = text.data() + text.size() - 1; // a lone apostrophe has no body
    out = CopyEscaped(out, text.data() + std::min(opened, text.size() - 1), bodyEnd);
    *out++ = '\'';
    return out;
}

// The text of a quoted value holding exactly the bytes of text. Besides apostrophes and
// backslashes, the bytes the client would change on the way are escaped: it drops a CR before a
// line end and refuses a NUL, and a Windows client reads Ctrl-Z as the end of the script; an LF
// goes with them, so that the value holds exactly those bytes.
std::string EscapedText(std::string_view text);

} // namespace quenlo
