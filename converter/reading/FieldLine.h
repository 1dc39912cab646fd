#pragma once

#include <cstring>
#include <string>
#include <string_view>

#include "quenlo/Names.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quenlo {

// How a line of the export is read, shared by the conversion and the check so that both judge a
// line the same way.

// The assignment part of a field line: everything through the first blank (the token) dropped,
// then the trailing white space, which would otherwise hide a closing apostrophe.
inline std::string_view FieldText(std::string_view line) {
    std::size_t blank = 0;
#if defined(__SSE2__)
    // Tokens are a few bytes long: one vector step finds the blank after most of them.
    if (line.size() >= 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data()));
        auto blanks =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '))));
        blank = blanks != 0 ? static_cast<std::size_t>(__builtin_ctz(blanks)) : 16;
    }
#endif
    while (blank < line.size() && line[blank] != ' ') {
        ++blank;
    }
    if (blank < line.size()) {
        line.remove_prefix(blank + 1);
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

} // namespace quenlo
