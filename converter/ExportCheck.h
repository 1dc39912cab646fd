#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "LineReader.h"

// One thing in an export that would stop its script: a line the converter refuses, or a column
// given twice in one record, which the server refuses on loading.
struct TCheckProblem {
    std::int64_t Line = 0; // 1-based
    std::string_view Reason;
    std::string_view Text; // the line as it stands in the export; valid during the callback only
};
using TProblemEvent = std::function<void(const TCheckProblem&)>;

struct TCheckSummary {
    std::int64_t Lines = 0;
    std::int64_t Records = 0;        // records with at least one field line
    std::int64_t RefusedRecords = 0; // records holding a refused line
    std::int64_t FieldLines = 0;
    std::int64_t RefusedLines = 0;
    std::int64_t RepeatedColumns = 0;
    TTextEnd End; // a NUL byte ends the text early: what follows it is lost

    bool Clean() const { return RefusedLines == 0 && RepeatedColumns == 0 && End.NulLine == 0; }
};

// Reads a whole export as the converter would and reports every problem, not only the first.
// Writes nothing.
class TExportCheck {
public:
    TProblemEvent OnProblem;

    // Raises EQuenloError when the file cannot be opened or read.
    TCheckSummary Check(const std::string& fileName);

private:
    void StartRecord();
    // The line on which the record set this column before, or 0 when it did not.
    std::int64_t Remember(std::string_view column, std::int64_t line);
    void Grow();

    struct TColumn {
        std::uint64_t Hash;
        std::size_t Offset; // of the name in FNames
        std::size_t Length;
        std::int64_t Line;
    };
    // Open addressing over FColumns; a slot belongs to the current record only when its
    // generation is FGeneration, so a new record needs no clearing.
    struct TSlot {
        std::uint32_t Generation = 0;
        std::uint32_t Column = 0;
    };

    std::string FNames; // the current record's column names, backticks dropped, ASCII lower case
    std::vector<TColumn> FColumns;
    std::vector<TSlot> FSlots;
    std::uint32_t FGeneration = 0;
    std::string FReason;
};
