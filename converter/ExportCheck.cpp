#include "ExportCheck.h"

#include "Assignment.h"
#include "FieldLine.h"
#include "LineReader.h"

namespace {

constexpr std::size_t kFirstSlots = 64;

} // namespace

TCheckSummary TExportCheck::Check(const std::string& fileName) {
    TLineReader input;
    input.Open(fileName);
    FSlots.assign(kFirstSlots, TSlot{});
    FGeneration = 0;
    TCheckSummary summary;
    auto report = [this](std::int64_t line, std::string_view reason, std::string_view text) {
        if (OnProblem) {
            OnProblem(TCheckProblem{line, reason, text});
        }
    };
    bool inRecord = false;
    bool recordRefused = false;
    std::string_view raw;
    while (input.Next(raw)) {
        const std::int64_t line = ++summary.Lines;
        const std::string_view field = FieldText(raw);
        if (IsRecordEnd(field)) {
            inRecord = false;
            continue;
        }
        if (!inRecord) {
            inRecord = true;
            recordRefused = false;
            ++summary.Records;
            StartRecord();
        }
        ++summary.FieldLines;
        TAssignment assignment;
        if (const char* reason = ParseAssignment(field, assignment)) {
            ++summary.RefusedLines;
            if (!recordRefused) {
                recordRefused = true;
                ++summary.RefusedRecords;
            }
            report(line, reason, raw);
        } else if (std::int64_t first = Remember(assignment.Column, line); first != 0) {
            ++summary.RepeatedColumns;
            FReason = "column '" + Visible(assignment.Column) +
                      "' specified twice, first on line " + std::to_string(first);
            report(line, FReason, raw);
        }
    }
    input.CheckUnchanged();
    summary.End = input.TextEnd(summary.Lines);
    if (summary.End.NulLine > 0) {
        FReason = "a NUL byte ends the text";
        if (summary.End.IgnoredBytes >= 0) {
            const std::int64_t ignored = summary.End.IgnoredBytes;
            FReason += "; the " + std::to_string(ignored) + (ignored == 1 ? " byte" : " bytes") +
                       " after it would be ignored";
        }
        report(summary.End.NulLine, FReason, "");
    }
    return summary;
}

void TExportCheck::StartRecord() {
    FNames.clear();
    FColumns.clear();
    if (++FGeneration == 0) {
        // After 2^32 records the old stamps could be taken for current ones.
        FSlots.assign(FSlots.size(), TSlot{});
        FGeneration = 1;
    }
}

std::int64_t TExportCheck::Remember(std::string_view column, std::int64_t line) {
    // The server compares column names without regard to case; backticks only quote them.
    if (column.size() >= 2 && column.front() == '`') {
        column = column.substr(1, column.size() - 2);
    }
    const std::size_t offset = FNames.size();
    std::uint64_t hash = 14695981039346656037ULL; // FNV-1a
    for (char c : column) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        FNames += c;
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    }
    const std::string_view name(FNames.data() + offset, column.size());
    const std::size_t mask = FSlots.size() - 1;
    std::size_t slot = static_cast<std::size_t>(hash) & mask;
    for (; FSlots[slot].Generation == FGeneration; slot = (slot + 1) & mask) {
        const TColumn& seen = FColumns[FSlots[slot].Column];
        if (seen.Hash == hash &&
            std::string_view(FNames.data() + seen.Offset, seen.Length) == name) {
            FNames.resize(offset);
            return seen.Line;
        }
    }
    FSlots[slot] = TSlot{FGeneration, static_cast<std::uint32_t>(FColumns.size())};
    FColumns.push_back(TColumn{hash, offset, column.size(), line});
    if (FColumns.size() * 2 > FSlots.size()) {
        Grow();
    }
    return 0;
}

void TExportCheck::Grow() {
    FSlots.assign(FSlots.size() * 2, TSlot{});
    const std::size_t mask = FSlots.size() - 1;
    for (std::size_t i = 0; i < FColumns.size(); ++i) {
        std::size_t slot = static_cast<std::size_t>(FColumns[i].Hash) & mask;
        while (FSlots[slot].Generation == FGeneration) {
            slot = (slot + 1) & mask;
        }
        FSlots[slot] = TSlot{FGeneration, static_cast<std::uint32_t>(i)};
    }
}
