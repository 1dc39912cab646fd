#include "sql/RecordColumns.h"

#include <algorithm>

#include "base/Utf8.h"
#include "quenlo/Names.h"

namespace quenlo {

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
        Forget();
    }
    FRecordColumns = 0;
    FLast = kNone;
    FExpected = FFirst[0];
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
    FFirst = kNoFollowers;
    ++FForgets;
}

TRecordColumns::TLead TRecordColumns::MakeLead(std::string_view name) {
    TLead lead;
    const std::string text = std::string(name) + "='";
    if (text.size() > 2 * sizeof(std::uint64_t)) {
        return lead;
    }
    char head[sizeof(std::uint64_t)] = {};
    char mask[sizeof(std::uint64_t)] = {};
    const std::size_t headSize = std::min(text.size(), sizeof head);
    std::memcpy(head, text.data(), headSize);
    std::memset(mask, '\xFF', headSize);
    lead.Head = Word(head);
    lead.Mask = Word(mask);
    lead.TailAt = text.size() - headSize;
    lead.Tail = text.size() < sizeof head ? lead.Head : Word(text.data() + lead.TailAt);
    lead.Reach = std::max(text.size(), sizeof head);
    return lead;
}

// The spelling of column, judged now when it is new.
std::uint32_t TRecordColumns::Spelling(std::string_view column, std::int64_t line) {
    if (const auto found = FSpellingOf.find(column); found != FSpellingOf.end()) {
        return found->second;
    }
    if (NotUtf8NameLine == 0 && NameCase.Kind == TNameCase::TKind::Utf8) {
        if (!IsUtf8(column)) {
            NotUtf8NameLine = line;
        }
    }
    std::string folded = FoldName(column, NameCase);
    const auto [where, isNew] =
        FColumnOf.try_emplace(std::move(folded), static_cast<std::uint32_t>(FColumns.size()));
    if (isNew) {
        FColumns.emplace_back();
    }
    const auto index = static_cast<std::uint32_t>(FSpellings.size());
    FSpellings.push_back(
        TSpelling{std::string(column), where->second, NeedsQuoting(column, NameCase),
                  RefusedNameBytes(column, NameCase), kNoFollowers, MakeLead(column)});
    FSpellingOf.emplace(std::string(column), index);
    FNameBytes += 2 * column.size() + where->first.size() * (isNew ? 1 : 0);
    return index;
}

std::string RepeatedColumnReason(std::string_view column, std::int64_t firstLine) {
    return "column '" + Visible(column) + "' is set again; first set on line " +
           std::to_string(firstLine);
}

} // namespace quenlo
