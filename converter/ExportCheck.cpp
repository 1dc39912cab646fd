#include "quenlo/ExportCheck.h"

#include "reading/LineReader.h"
#include "records/FieldLine.h"
#include "sql/RecordColumns.h"

namespace quenlo {

TCheckSummary TExportCheck::Check(const std::string& fileName) {
    TLineReader input;
    input.Open(fileName);
    TRecordColumns columns;
    std::string message; // a reason put together for one report
    columns.NameCase = NameCaseOf(CharsetName);
    columns.NotUtf8NameLine = 0;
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
            columns.Clear();
        }
        ++summary.FieldLines;
        const TFieldLine judged = JudgeFieldLine(field, line, columns);
        if (judged.Refused != nullptr) {
            ++summary.RefusedLines;
            if (!recordRefused) {
                recordRefused = true;
                ++summary.RefusedRecords;
            }
            report(line, judged.Refused, raw);
        } else if (judged.Seen.FirstLine != 0) {
            ++summary.RepeatedColumns;
            message = RepeatedColumnReason(judged.Assignment.Column, judged.Seen.FirstLine);
            report(line, message, raw);
        }
    }
    input.CheckUnchanged();
    summary.End = input.TextEnd(summary.Lines);
    summary.NotUtf8NameLine = columns.NotUtf8NameLine;
    if (summary.End.NulLine > 0) {
        message = "a NUL byte ends the text";
        if (summary.End.IgnoredBytes >= 0) {
            const std::int64_t ignored = summary.End.IgnoredBytes;
            message += "; the " + std::to_string(ignored) + (ignored == 1 ? " byte" : " bytes") +
                       " after it would be ignored";
        }
        report(summary.End.NulLine, message, "");
    }
    return summary;
}

} // namespace quenlo
