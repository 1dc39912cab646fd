#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "SqlName.h"

// The columns one record sets, to find a column that it sets again, with the names compared as
// the server compares them (SameColumnName). Cheap enough for every field line: a name is
// folded into a buffer kept from record to record and compared only on a hash match.
//
// Records of an export mostly set the same columns in the same order. While a record gives the
// names of the record before it byte for byte, what was found for those names holds again (which
// column each is, whether it was set before in the record, whether it needs backticks): a name
// then costs one comparison, and the names are folded and looked up only from the first one that
// differs on.
class TRecordColumns {
public:
    TRecordColumns();

    TNameCase NameCase = TNameCase::Utf8;

    // Forgets the columns of the record before.
    void Clear();

    struct TSeen {
        std::uint32_t Column;   // 0-based, in the order the record first sets its columns
        std::int64_t FirstLine; // where the record set it first, 0 when it did not before
        bool Quoted;            // the script holds the name in backticks (NeedsQuoting)
    };
    // Notes that the record sets column on line.
    TSeen Add(std::string_view column, std::int64_t line) {
        const std::string_view next = Next();
        return Add(column, line, !next.empty() && column == next);
    }
    // The same, where the caller compared column with Next() already: isNext says whether it is
    // that column.
    TSeen Add(std::string_view column, std::int64_t line, bool isNext) {
        return isNext ? AddNext(line) : AddOther(column, line);
    }
    // The column that the record sets next if it goes on as the pattern does, or "" when there
    // is none.
    std::string_view Next() const {
        if (!FFollowing || FFollowed == FPattern.size()) {
            return {};
        }
        const TPatternColumn& next = FPattern[FFollowed];
        return std::string_view(FPatternNames.data() + next.Offset, next.Length);
    }

private:
    static constexpr std::size_t kFewColumns = 32;

    // A name of the record that the next record may follow, and what Add() answered for it.
    struct TPatternColumn {
        std::size_t Offset; // of the name as written, in the names of its pattern
        std::size_t Length;
        std::uint32_t Column;
        std::size_t First; // the name's index in the pattern where its column was first set
        bool Quoted;
        std::int64_t Line; // where the record being read set it, while that record follows
    };

    TSeen AddNext(std::int64_t line) {
        TPatternColumn& next = FPattern[FFollowed];
        next.Line = line;
        const bool repeated = next.First != FFollowed++;
        return TSeen{next.Column, repeated ? FPattern[next.First].Line : 0, next.Quoted};
    }
    TSeen AddOther(std::string_view column, std::int64_t line);
    TSeen AddFew(std::string_view column, std::int64_t line);
    TSeen AddHashed(std::string_view column, std::int64_t line);
    void HashAll();
    void Grow();
    void Reserve(std::size_t more);
    static std::uint64_t Hash(std::string_view name);

    struct TColumn {
        std::uint64_t Hash;
        std::size_t Offset; // of the name in FNames: as written, or folded once FHashed
        std::size_t Length;
        std::int64_t Line;
        std::uint8_t Sign; // length and first letter, as a bit of FSigns
    };
    // Open addressing over FColumns; a slot belongs to the current record only when its
    // generation is FGeneration, so a new record needs no clearing.
    struct TSlot {
        std::uint32_t Generation = 0;
        std::uint32_t Column = 0;
    };

    std::vector<char> FNames; // the current record's column names, and room to read past
    std::size_t FNamesSize = 0;
    std::array<std::uint64_t, 4> FSigns{}; // the signs of the record's columns
    bool FHashed = false;                  // many columns: every name folded and in FSlots
    std::vector<TColumn> FColumns;
    std::vector<TSlot> FSlots;
    std::uint32_t FGeneration = 1;

    // The names of the last record that did not follow the one before it, in its order.
    std::string FPatternNames;
    std::vector<TPatternColumn> FPattern;
    TNameCase FPatternCase = TNameCase::Utf8; // the letter case its answers were found with
    bool FFollowing = true; // the record's names so far are the first FFollowed of FPattern
    std::size_t FFollowed = 0;
    // The record being read, once it stops following: the pattern for the records after it.
    std::string FNextNames;
    std::vector<TPatternColumn> FNext;
    std::vector<std::size_t> FFirstIndex; // per column, its index in FNext
};

// Why a record is refused that sets column again, first set on firstLine.
std::string RepeatedColumnReason(std::string_view column, std::int64_t firstLine);

// What a value of a column set more than once gives to the joined value.
enum class TValueKind {
    Quoted, // its text, between the apostrophes
    Null,   // nothing
    Other,  // a number, TRUE or FALSE: its text as written
};

// Merges the values of a column that a record sets more than once into one quoted value, in
// input order, where the column is first set; the other columns keep their place. Works on the
// record's SET list as written for the script, so quoted text is already escaped.
class TRepeatJoin {
public:
    // The separator put between two values, escaped as value text is.
    void SetSeparator(std::string_view separator);

    void Clear();
    // A field of the SET list: [start, value) holds its column and "=", [value, end) its value
    // as written for the script. Column is TRecordColumns' number of its column.
    void Add(std::uint32_t column, std::size_t start, std::size_t value, std::size_t end,
             TValueKind kind, bool repeated);
    bool Repeated() const { return FRepeated; }
    // Writes the SET list in list, its fields joined by ", ", with each repeated column's values
    // merged, to out.
    void Join(std::string_view list, std::string& out) const;
    // Hands the fields of that list to write, in order: each field's column and "=" as written,
    // and its value.
    using TFieldEvent = std::function<void(std::string_view head, std::string_view value)>;
    void Join(std::string_view list, const TFieldEvent& write) const;

private:
    struct TField {
        std::uint32_t Column;
        std::size_t Start, Value, End;
        TValueKind Kind;
    };
    std::string FSeparator;
    std::vector<TField> FFields;
    bool FRepeated = false;
};
