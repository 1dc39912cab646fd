#include "RecordColumns.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "FieldLine.h"

namespace {

constexpr std::size_t kFirstSlots = 64;

} // namespace

TRecordColumns::TRecordColumns() : FSlots(kFirstSlots) {}

void TRecordColumns::Clear() {
    FFollowed = 0;
    if (!FFollowing) {
        // The record left the pattern: the records after it are likelier to follow it.
        FFollowing = true;
        FPattern.swap(FNext);
        FPatternNames.swap(FNextNames);
        FNext.clear();
        FNextNames.clear();
        FFirstIndex.clear();
        FNamesSize = 0;
        FColumns.clear();
        FSigns = {};
        FHashed = false;
        if (++FGeneration == 0) {
            // After 2^32 records the old stamps could be taken for current ones.
            FSlots.assign(FSlots.size(), TSlot{});
            FGeneration = 1;
        }
    }
    if (NameCase != FPatternCase) {
        // Names that are two columns in one letter case may be one in another.
        FPattern.clear();
        FPatternNames.clear();
        FPatternCase = NameCase;
    }
}

// The record's names differ from the pattern's here, or go on past its end. The full path
// first takes in the names that followed the pattern, then this one, and the record becomes the
// pattern for the next.
TRecordColumns::TSeen TRecordColumns::AddOther(std::string_view column, std::int64_t line) {
    if (FFollowing) {
        FFollowing = false;
        for (std::size_t i = 0; i < FFollowed; ++i) {
            const TPatternColumn& known = FPattern[i];
            AddOther(std::string_view(FPatternNames.data() + known.Offset, known.Length),
                     known.Line);
        }
    }
    TSeen seen = FHashed ? AddHashed(column, line) : AddFew(column, line);
    seen.Quoted = NeedsQuoting(column);
    const std::size_t index = FNext.size();
    if (seen.Column == FFirstIndex.size()) {
        FFirstIndex.push_back(index);
    }
    FNext.push_back(TPatternColumn{FNextNames.size(), column.size(), seen.Column,
                                   FFirstIndex[seen.Column], seen.Quoted, line});
    FNextNames += column;
    return seen;
}

// Most records set a few columns, each once. Until a record has more than kFewColumns, a name is
// kept as written, and folded and compared only when a column of the same length and first
// letter came before: most fields cost a copy of their name.
TRecordColumns::TSeen TRecordColumns::AddFew(std::string_view column, std::int64_t line) {
    if (column.size() >= 2 && column.front() == '`' && column.back() == '`') {
        column = column.substr(1, column.size() - 2);
    }
    // Folding keeps the length and turns no byte into ASCII or out of it; an ASCII first letter
    // folds to its lower case.
    const auto first = column.empty() ? 0U : static_cast<unsigned char>(column[0]);
    const unsigned letter = first >= 0x80 ? 0x80 : first - 'A' < 26U ? first | 0x20 : first;
    const auto sign = static_cast<std::uint8_t>(column.size() * 31 + letter);
    std::uint64_t& signs = FSigns[sign >> 6];
    const std::uint64_t bit = std::uint64_t{1} << (sign & 63);
    if ((signs & bit) != 0) {
        Reserve(2 * column.size());
        char* folded = FNames.data() + FNamesSize;
        char* other = folded + column.size();
        FoldName(column, NameCase, folded);
        for (std::size_t i = 0; i < FColumns.size(); ++i) {
            const TColumn& seen = FColumns[i];
            if (seen.Sign == sign && seen.Length == column.size()) {
                FoldName(std::string_view(FNames.data() + seen.Offset, seen.Length), NameCase,
                         other);
                if (std::memcmp(folded, other, column.size()) == 0) {
                    return TSeen{static_cast<std::uint32_t>(i), seen.Line, false};
                }
            }
        }
    }
    signs |= bit;
    Reserve(column.size());
    std::memcpy(FNames.data() + FNamesSize, column.data(), column.size());
    const auto index = static_cast<std::uint32_t>(FColumns.size());
    FColumns.push_back(TColumn{0, FNamesSize, column.size(), line, sign});
    FNamesSize += column.size();
    if (FColumns.size() > kFewColumns) {
        HashAll();
    }
    return TSeen{index, 0, false};
}

void TRecordColumns::Reserve(std::size_t more) {
    // Eight bytes may be read past a name's end: the hash loads whole words.
    constexpr std::size_t kSlack = 8;
    if (FNames.size() < FNamesSize + more + kSlack) {
        FNames.resize(2 * (FNamesSize + more + kSlack));
    }
}

std::uint64_t TRecordColumns::Hash(std::string_view name) {
    // Names are short: their first and last eight bytes and their length make a good enough
    // hash, and a cheap one.
    const std::size_t length = name.size();
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    std::memcpy(&head, name.data(), 8);
    if (length < 8) {
        head &= (std::uint64_t{1} << (8 * length)) - 1;
    } else {
        std::memcpy(&tail, name.data() + length - 8, 8);
    }
    std::uint64_t hash = (head * 0x9E3779B97F4A7C15ULL) ^ (tail + length) * 0xC2B2AE3D27D4EB4FULL;
    return hash ^ (hash >> 29);
}

// A record with many columns: from here on every name is folded when it comes, and found again
// by its hash.
void TRecordColumns::HashAll() {
    FHashed = true;
    for (TColumn& column : FColumns) {
        char* name = FNames.data() + column.Offset;
        FoldName(std::string_view(name, column.Length), NameCase, name);
        column.Hash = Hash(std::string_view(name, column.Length));
    }
    Grow();
}

TRecordColumns::TSeen TRecordColumns::AddHashed(std::string_view column, std::int64_t line) {
    const std::size_t offset = FNamesSize;
    Reserve(column.size());
    const std::size_t length = FoldName(column, NameCase, FNames.data() + offset);
    FNamesSize = offset + length;
    const std::string_view name(FNames.data() + offset, length);
    const std::uint64_t hash = Hash(name);
    const std::size_t mask = FSlots.size() - 1;
    std::size_t slot = static_cast<std::size_t>(hash) & mask;
    for (; FSlots[slot].Generation == FGeneration; slot = (slot + 1) & mask) {
        const TColumn& seen = FColumns[FSlots[slot].Column];
        if (seen.Hash == hash && seen.Length == length &&
            std::string_view(FNames.data() + seen.Offset, seen.Length) == name) {
            FNamesSize = offset;
            return TSeen{FSlots[slot].Column, seen.Line, false};
        }
    }
    const auto index = static_cast<std::uint32_t>(FColumns.size());
    FSlots[slot] = TSlot{FGeneration, index};
    FColumns.push_back(TColumn{hash, offset, length, line, 0});
    if (FColumns.size() * 2 > FSlots.size()) {
        Grow();
    }
    return TSeen{index, 0, false};
}

void TRecordColumns::Grow() {
    FSlots.assign(std::max(FSlots.size() * 2, std::bit_ceil(4 * FColumns.size())), TSlot{});
    const std::size_t mask = FSlots.size() - 1;
    for (std::size_t i = 0; i < FColumns.size(); ++i) {
        std::size_t slot = static_cast<std::size_t>(FColumns[i].Hash) & mask;
        while (FSlots[slot].Generation == FGeneration) {
            slot = (slot + 1) & mask;
        }
        FSlots[slot] = TSlot{FGeneration, static_cast<std::uint32_t>(i)};
    }
}

std::string RepeatedColumnReason(std::string_view column, std::int64_t firstLine) {
    return "column '" + Visible(column) + "' is set again; first set on line " +
           std::to_string(firstLine);
}

void TRepeatJoin::SetSeparator(std::string_view separator) {
    FSeparator.clear();
    for (char c : separator) {
        if (c == '\'' || c == '\\') {
            FSeparator += '\\';
        }
        FSeparator += c;
    }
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
            write(head, joined);
        }
    }
}
