/*
 * Numbers the columns that records set, and merges the values of a column set more than once.
 * Spelling() keeps each spelling of a name once, with the column it folds to, so a name seen
 * before costs one lookup. Clear() starts a record and keeps those spellings unless the letter
 * case changed or they grew too many. TRepeatJoin works apart from this, on field positions in a
 * finished SET list.
 */
#include "RecordColumns.h"

#include <algorithm>

#include "Charset.h"
#include "FieldLine.h"
#include "SqlValue.h"

namespace {

// Beyond this many spellings, or bytes of names, an export is not one of a few dozen columns:
// what is kept is dropped at the next record, so that memory stays bounded whatever the names.
constexpr std::size_t kMostSpellings = 1 << 16;
constexpr std::size_t kMostNameBytes = 16 << 20;

} // namespace

void TRecordColumns::Clear() {
    if (NameCase != FCase || FSpellings.size() > kMostSpellings || FNameBytes > kMostNameBytes) {
        // Names that are two columns in one letter case may be one in another.
        FCase = NameCase;
        // This must come before FExpected is set below, since it resets FFirst, which would
        // otherwise refer to a spelling no longer kept.
        Forget();
    }
    FRecordColumns = 0;
    FLast = kNone;
    FExpected = FFirst;
    if (++FGeneration == 0) {
        // After 2^32 records an old stamp could be taken for a current one.
        for (TColumn& column : FColumns) {
            column.Generation = 0;
        }
        FGeneration = 1;
    }
}

void TRecordColumns::Forget() {
    FSpellings.clear();
    FSpellingOf.clear();
    FColumnOf.clear();
    FColumns.clear();
    FNameBytes = 0;
    FFirst = kNone;
}

// The spelling of column, judged now when it is new.
std::uint32_t TRecordColumns::Spelling(std::string_view column, std::int64_t line) {
    if (const auto found = FSpellingOf.find(column); found != FSpellingOf.end()) {
        return found->second;
    }
    // Only the first line with such a name is kept. A spelling already known returned above, so it
    // is not scanned again.
    if (NotUtf8NameLine == 0 && NameCase.Kind == TNameCase::TKind::Utf8) {
        TUtf8Scan scan;
        scan.Add(column, true);
        if (!scan.Valid()) {
            NotUtf8NameLine = line;
        }
    }
    std::string folded = FoldName(column, NameCase);
    // A new folded name gets the next free number, the size of FColumns before it grows; another
    // spelling of a known column gets the number that column has.
    const auto [where, isNew] =
        FColumnOf.try_emplace(std::move(folded), static_cast<std::uint32_t>(FColumns.size()));
    if (isNew) {
        FColumns.emplace_back();
    }
    const auto index = static_cast<std::uint32_t>(FSpellings.size());
    FSpellings.push_back(TSpelling{std::string(column), where->second,
                                   NeedsQuoting(column, NameCase),
                                   RefusedNameBytes(column, NameCase)});
    FSpellingOf.emplace(std::string(column), index);
    // The spelling is held twice, in the list and as a lookup key, the folded name once per
    // column. Two 2-byte spellings of one column with a 2-byte folded name count 6 and then 4
    // bytes.
    FNameBytes += 2 * column.size() + where->first.size() * (isNew ? 1 : 0);
    return index;
}

std::string RepeatedColumnReason(std::string_view column, std::int64_t firstLine) {
    return "column '" + Visible(column) + "' is set again; first set on line " +
           std::to_string(firstLine);
}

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

// Counts first how often each column is set, then writes each column where it first appears. With
// a comma as separator, a=1, b=2, a='x' gives a='1,x' and then b=2.
void TRepeatJoin::Join(std::string_view list, const TFieldEvent& write) const {
    std::uint32_t columns = 0;
    for (const TField& field : FFields) {
        // Column numbers index the two vectors below, so these must reach the highest number, even
        // when some numbers do not occur.
        columns = std::max(columns, field.Column + 1);
    }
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
        if (sets[field.Column] == 1) {
            write(head, value);
            continue;
        }
        joined.clear();
        bool allNull = true;
        // Starting at i is enough, as this is the column's first field. NULLs are skipped and add
        // no separator.
        for (std::size_t j = i; j < FFields.size(); ++j) {
            const TField& same = FFields[j];
            if (same.Column != field.Column || same.Kind == TValueKind::Null) {
                continue;
            }
            if (!allNull) {
                joined += FSeparator;
            }
            allNull = false;
            if (same.Kind == TValueKind::Quoted) {
                // Drops the apostrophe at each end, so a Quoted value must be at least two bytes
                // long.
                joined += list.substr(same.Value + 1, same.End - same.Value - 2);
            } else {
                joined += list.substr(same.Value, same.End - same.Value);
            }
        }
        // With nothing but NULLs the first value is written as it stands, not as an empty string.
        if (allNull) {
            write(head, value);
        } else {
            joined.insert(joined.begin(), '\'');
            joined += '\'';
            // joined is reused for the next column, so write must not keep the view after it
            // returns.
            write(head, joined);
        }
    }
}
