#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "quenlo/TextEnd.h"

namespace quenlo {

// One thing in an export that would stop its script: a line the converter refuses, or a column
// given twice in one record, which the server refuses on loading.
struct TCheckProblem {
    std::int64_t Line = 0; // 1-based
    std::string_view Reason;
    std::string_view Text; // the line as it stands in the export; valid during the callback only
};
using TProblemEvent = std::function<void(const TCheckProblem&)>;
// After each record: the records and lines read so far and the estimated last line (-1 for an
// input without a size). True stops the check there.
using TCheckProgressEvent =
    std::function<bool(std::int64_t records, std::int64_t lines, std::int64_t maxLine)>;

struct TCheckSummary {
    std::int64_t Lines = 0;
    std::int64_t Records = 0;        // records with at least one field line
    std::int64_t RefusedRecords = 0; // records holding a refused line
    std::int64_t FieldLines = 0;
    std::int64_t RefusedLines = 0;
    std::int64_t RepeatedColumns = 0;
    TTextEnd End; // a NUL byte ends the text early: what follows it is lost
    // The first line whose column name is not UTF-8 while names are compared in UTF-8, or 0.
    std::int64_t NotUtf8NameLine = 0;
    bool Stopped = false; // by OnProcess: the figures are those of the records read

    bool Clean() const { return RefusedLines == 0 && RepeatedColumns == 0 && End.NulLine == 0; }
};

// Reads a whole export as the converter would and reports every problem, not only the first.
// Writes nothing.
class TExportCheck {
public:
    TProblemEvent OnProblem;
    TCheckProgressEvent OnProcess;
    // The character set the script is read in ("SET NAMES"), which decides the letter case of
    // column names.
    std::string CharsetName;
    // Set when the conversion joins a column's values with a separator: a column set again is
    // then no problem.
    bool JoinRepeated = false;

    // Raises EQuenloError when the file cannot be opened or read.
    TCheckSummary Check(const std::string& fileName);
};

} // namespace quenlo
