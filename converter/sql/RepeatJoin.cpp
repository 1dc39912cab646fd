/*
 * Rewrites a record's SET list from offsets noted field by field. After Clear(), Add() notes the
 * fields in input order, and Join() then cuts them out of the list those offsets refer to,
 * changing no state of its own.
 */
#include "sql/RepeatJoin.h"

#include <algorithm>

namespace quenlo {

void TRepeatJoin::SetSeparator(std::string_view separator) {
    FSeparator = EscapedText(separator);
}

void TRepeatJoin::Clear() {
    FFields.clear();
    FRepeated = false;
}

void TRepeatJoin::Add(std::uint32_t column, std::size_t start, std::size_t value, std::size_t end,
                      TValueKind kind, bool repeated) {
    FFields.push_back(TField{column, start, value, end, kind});
    FRepeated = FRepeated || repeated;
}

void TRepeatJoin::Join(std::string_view list, std::string& out) const {
    bool first = true;
    Join(list, [&out, &first](std::string_view head, std::string_view value) {
        if (!first) {
            out += ", ";
        }
        first = false;
        out += head;
        out += value;
    });
}

void TRepeatJoin::Join(std::string_view list, const TFieldEvent& write) const {
    std::uint32_t columns = 0;
    for (const TField& field : FFields) {
        columns = std::max(columns, field.Column + 1);
    }
    // Indexed by column number, so the size is the highest number plus one: columns 0 and 5 take
    // six entries.
    std::vector<std::uint32_t> sets(columns);
    for (const TField& field : FFields) {
        ++sets[field.Column];
    }
    std::vector<bool> written(columns);
    std::string joined;
    for (std::size_t i = 0; i < FFields.size(); ++i) {
        const TField& field = FFields[i];
        if (written[field.Column]) {
            continue;
        }
        written[field.Column] = true;
        const std::string_view head = list.substr(field.Start, field.Value - field.Start);
        const std::string_view value = list.substr(field.Value, field.End - field.Value);
        // A column set once keeps its value as written, so a number stays unquoted.
        if (sets[field.Column] == 1) {
            write(head, value);
            continue;
        }
        joined.clear();
        bool allNull = true;
        for (std::size_t j = i; j < FFields.size(); ++j) {
            const TField& same = FFields[j];
            if (same.Column != field.Column || same.Kind == TValueKind::Null) {
                continue;
            }
            // Testing joined for emptiness instead would lose the separator after an empty text:
            // '' then 'a' with separator "," gives ',a'. A NULL adds neither text nor separator.
            if (!allNull) {
                joined += FSeparator;
            }
            allNull = false;
            if (same.Kind == TValueKind::Quoted) {
                // Leaves out both apostrophes: 'ab' at [10, 14) gives the 2 bytes from 11.
                joined += list.substr(same.Value + 1, same.End - same.Value - 2);
            } else {
                joined += list.substr(same.Value, same.End - same.Value);
            }
        }
        if (allNull) {
            write(head, value);
        } else {
            joined.insert(joined.begin(), '\'');
            joined += '\'';
            // The view handed over lasts only until joined is next changed, so write must copy
            // what it keeps.
            write(head, joined);
        }
    }
}

} // namespace quenlo
