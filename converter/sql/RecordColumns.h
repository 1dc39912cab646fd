#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sql/SqlName.h"

namespace quenlo {

// The columns one record sets, to find a column that it sets again, with the names compared as
// the server compares them (SameColumnName), and whether each name needs backticks.
//
// An export uses a few dozen column names, spelt the same way millions of times. So each spelling
// is judged once, when it first comes (folded for the comparison, looked up among the reserved
// words), and kept for the records after it. And since records mostly set their columns in the
// same order, the spellings that followed a name lately are the ones expected after it next
// time: a line that starts with one of them costs a comparison or two, without a lookup. A few
// are kept, the latest first (Next()), as such exports come in a few orders, not one.
class TRecordColumns {
public:
    TNameCase NameCase = TNameCase::Utf8;
    // The first line whose column name is not UTF-8 while names are compared in UTF-8 (0 for
    // none): a sign that the export is in another character set. The owner resets it.
    std::int64_t NotUtf8NameLine = 0;

    // Forgets the columns of the record before.
    void Clear();

    struct TSeen {
        std::uint32_t Column;   // 0-based, in the order the record first sets its columns
        std::uint32_t Name;     // 0-based, among all the columns seen since Forgets() last changed
        std::int64_t FirstLine; // where the record set it first, 0 when it did not before
        bool Quoted;            // the script holds the name in backticks (NeedsQuoting)
        const char* Refused;    // why the server cannot take the name, or nullptr
    };
    static constexpr std::uint32_t kNone = UINT32_MAX;

    // Notes that the record sets column on line. spelling, when not kNone, is the spelling the
    // caller already found column to be (Likely() or Next()).
    TSeen Add(std::string_view column, std::int64_t line, std::uint32_t spelling = kNone) {
        if (spelling == kNone) {
            spelling = column == Next() ? FExpected : Spelling(column, line);
        }
        // The order learnt for the records after this one: the spelling moves to the front of
        // those that followed the one before it, where the expected one already is.
        if (spelling != FExpected) {
            TFollowers& followers = FLast == kNone ? FFirst : FSpellings[FLast].Next;
            std::size_t at = 1;
            while (at + 1 < kFollowers && followers[at] != spelling) {
                ++at;
            }
            for (; at > 0; --at) {
                followers[at] = followers[at - 1];
            }
            followers[0] = spelling;
        }
        FLast = spelling;
        const TSpelling& known = FSpellings[spelling];
        FExpected = known.Next[0];
        TColumn& seen = FColumns[known.Column];
        if (seen.Generation == FGeneration) {
            return TSeen{seen.Index, known.Column, seen.FirstLine, known.Quoted, known.Refused};
        }
        seen = TColumn{FGeneration, FRecordColumns++, line};
        return TSeen{seen.Index, known.Column, 0, known.Quoted, known.Refused};
    }
    // The spelling expected on the record's next field line, or "" when none is.
    std::string_view Next() const {
        return FExpected == kNone ? std::string_view() : FSpellings[FExpected].Name;
    }
    std::uint32_t Expected() const { return FExpected; }

    // The spelling that field starts with, followed by "='", when it is one of those that
    // followed the record's last spelling lately, or the one that followed the expected one (an
    // optional field left out): most lines are that, and two 8-byte words compare each without
    // a call to memcmp. kNone otherwise.
    std::uint32_t Likely(std::string_view field) const {
        if (FExpected == kNone) {
            return kNone;
        }
        const TSpelling& expected = FSpellings[FExpected];
        if (Leads(expected.Lead, field)) {
            return FExpected;
        }
        const TFollowers& followers = FLast == kNone ? FFirst : FSpellings[FLast].Next;
        for (std::size_t at = 1; at < kFollowers && followers[at] != kNone; ++at) {
            if (Leads(FSpellings[followers[at]].Lead, field)) {
                return followers[at];
            }
        }
        return expected.Next[0] != kNone && Leads(FSpellings[expected.Next[0]].Lead, field)
                   ? expected.Next[0]
                   : kNone;
    }
    std::size_t NameSize(std::uint32_t spelling) const { return FSpellings[spelling].Name.size(); }
    // How many times the columns seen were forgotten, which numbers them anew (TSeen::Name).
    std::uint64_t Forgets() const { return FForgets; }

private:
    // A spelling followed by "='" as two overlapping words, the head from its first byte and the
    // tail ending at its last; shorter than a word, both are the head, its bytes picked by Mask.
    // A field shorter than Reach is compared the long way, as is a spelling of more than 14 bytes.
    struct TLead {
        std::uint64_t Head = 0;
        std::uint64_t Tail = 0;
        std::uint64_t Mask = 0;
        std::size_t TailAt = 0;
        std::size_t Reach = SIZE_MAX;
    };
    static TLead MakeLead(std::string_view name);
    static bool Leads(const TLead& lead, std::string_view field) {
        if (field.size() < lead.Reach) {
            return false;
        }
        const std::uint64_t head = Word(field.data());
        const std::uint64_t tail = Word(field.data() + lead.TailAt);
        return (((head ^ lead.Head) | (tail ^ lead.Tail)) & lead.Mask) == 0;
    }
    static std::uint64_t Word(const char* bytes) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes, sizeof word);
        return word;
    }

    // The spellings that came after one lately, the latest first, kNone where fewer did.
    static constexpr std::size_t kFollowers = 3;
    using TFollowers = std::array<std::uint32_t, kFollowers>;
    static constexpr TFollowers kNoFollowers = {kNone, kNone, kNone};

    struct TSpelling {
        std::string Name;     // as written
        std::uint32_t Column; // in FColumns: every spelling of one column shares it
        bool Quoted;          // NeedsQuoting(Name)
        const char* Refused;  // RefusedNameBytes(Name)
        TFollowers Next = kNoFollowers;
        TLead Lead;
    };
    // A column as the server tells columns apart, and where the current record set it.
    struct TColumn {
        std::uint32_t Generation = 0; // the record that set it last
        std::uint32_t Index = 0;      // its TSeen::Column in that record
        std::int64_t FirstLine = 0;
    };
    struct THash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const {
            return std::hash<std::string_view>{}(name);
        }
    };
    using TIndex = std::unordered_map<std::string, std::uint32_t, THash, std::equal_to<>>;

    std::uint32_t Spelling(std::string_view column, std::int64_t line);
    void Forget();

    std::vector<TSpelling> FSpellings;
    TIndex FSpellingOf; // a name as written -> its spelling
    TIndex FColumnOf;   // a folded name -> its column
    std::vector<TColumn> FColumns;
    std::size_t FNameBytes = 0;        // of every name kept, to bound the memory held
    TNameCase FCase = TNameCase::Utf8; // the letter case the spellings were judged in
    std::uint32_t FGeneration = 1;
    std::uint32_t FRecordColumns = 0; // columns the current record has set
    TFollowers FFirst = kNoFollowers; // the spellings records started with lately
    std::uint32_t FLast = kNone;      // the current record's last spelling
    std::uint32_t FExpected = kNone;
    std::uint64_t FForgets = 0;
};

// Why a record is refused that sets column again, first set on firstLine.
std::string RepeatedColumnReason(std::string_view column, std::int64_t firstLine);

} // namespace quenlo
