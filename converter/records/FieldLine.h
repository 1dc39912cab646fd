#pragma once

#include <cstring>
#include <string>
#include <string_view>

#include "quenlo/Names.h"
#include "reading/Assignment.h"
#include "sql/RecordColumns.h"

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

// A field line of a record as the conversion and the check both judge it.
struct TFieldLine {
    TAssignment Assignment;
    TRecordColumns::TSeen Seen; // its column among the record's, set when the line is an assignment
    const char* Refused = nullptr; // why no script can hold the line, or nullptr
};

// Judges the field text of line number line, noting its column among the record's columns.
// Whether a column set again refuses the record is for the caller to say (Seen.FirstLine).
[[gnu::always_inline]] inline TFieldLine JudgeFieldLine(std::string_view field, std::int64_t line,
                                                        TRecordColumns& columns) {
    TFieldLine judged;
    TAssignment& assignment = judged.Assignment;
    std::uint32_t spelling = columns.Likely(field);
    if (spelling != TRecordColumns::kNone && field.back() == '\'') {
        // "name='value'" with a likely name, read here as ParseAssignment would read it (a
        // lone apostrophe too): the call and its byte-by-byte reading were a third of the line.
        const std::size_t name = columns.NameSize(spelling);
        assignment.Column = field.substr(0, name);
        assignment.Quoted = true;
        assignment.Quote = name + 1;
        assignment.Value = name + 1;
        assignment.Expected = spelling == columns.Expected();
    } else {
        judged.Refused = ParseAssignment(field, assignment, columns.Next());
        spelling = assignment.Expected ? columns.Expected() : TRecordColumns::kNone;
    }
    if (judged.Refused == nullptr) {
        judged.Seen = columns.Add(assignment.Column, line, spelling);
        judged.Refused = judged.Seen.Refused;
    }
    return judged;
}

} // namespace quenlo
