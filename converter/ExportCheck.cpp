#include "quenlo/ExportCheck.h"

#include "reading/LineReader.h"
#include "records/FieldLine.h"
#include "records/RecordWalker.h"
#include "sql/RecordColumns.h"

namespace quenlo {

namespace {

// A stop asked for while the export is silent.
struct TCheckStopped {};

// Counts what the walk over the export meets, and reports each problem as it comes.
struct TCheckSink {
    const TRecordWalker& Walker;
    TCheckSummary& Summary;
    const TProblemEvent& OnProblem;
    bool JoinRepeated;
    std::string Message; // a reason put together for one report
    bool RecordRefused = false;

    void Report(std::int64_t line, std::string_view reason, std::string_view text) const {
        if (OnProblem) {
            OnProblem(TCheckProblem{line, reason, text});
        }
    }
    void StartRecord() { RecordRefused = false; }
    const char* Value(std::string_view /*field*/, const TFieldLine& judged, bool /*first*/) {
        ++Summary.FieldLines;
        if (judged.Seen.FirstLine != 0 && !JoinRepeated) {
            ++Summary.RepeatedColumns;
            Message = RepeatedColumnReason(judged.Assignment.Column, judged.Seen.FirstLine);
            Report(Walker.Lines(), Message, Walker.RawLine());
        }
        return nullptr;
    }
    TAfterRefusal Refuse(const TRefusal& refusal) {
        ++Summary.FieldLines;
        ++Summary.RefusedLines;
        if (!RecordRefused) {
            RecordRefused = true;
            ++Summary.RefusedRecords;
        }
        Report(refusal.Line, refusal.Reason, refusal.Raw);
        return TAfterRefusal::JudgeOn;
    }
    void EndRecord(std::int64_t /*firstLine*/, bool /*more*/) { ++Summary.Records; }
};

} // namespace

TCheckSummary TExportCheck::Check(const std::string& fileName) {
    TLineReader input;
    input.Open(fileName);
    TRecordColumns columns;
    columns.NameCase = NameCaseOf(CharsetName);
    columns.NotUtf8NameLine = 0;
    TCheckSummary summary;
    // A column set again is reported, not refused: the check goes on judging the record.
    TRecordWalker walker(input, columns, {.RefuseRepeated = false, .KeepRecordText = false});
    TCheckSink sink{walker, summary, OnProblem, JoinRepeated, {}};
    auto stopAsked = [&] {
        return OnProcess && OnProcess(summary.Records, walker.Lines(), walker.EstimatedMax());
    };
    // A pipe gone silent holds the read: the report is repeated while it waits, so that a stop
    // is answered then too.
    input.OnWait = [&] {
        if (stopAsked()) {
            throw TCheckStopped{};
        }
    };
    try {
        while (walker.NextRecord(sink)) {
            if (stopAsked()) {
                throw TCheckStopped{};
            }
        }
    } catch (const TCheckStopped&) {
        summary.Stopped = true;
        summary.Lines = walker.Lines();
        return summary;
    }
    summary.Lines = walker.Lines();
    input.CheckUnchanged();
    summary.End = walker.TextEnd();
    summary.NotUtf8NameLine = columns.NotUtf8NameLine;
    if (summary.End.NulLine > 0) {
        std::string& message = sink.Message;
        message = "a NUL byte ends the text";
        if (summary.End.IgnoredBytes >= 0) {
            const std::int64_t ignored = summary.End.IgnoredBytes;
            message += "; the " + std::to_string(ignored) + (ignored == 1 ? " byte" : " bytes") +
                       " after it would be ignored";
        }
        sink.Report(summary.End.NulLine, message, "");
    }
    return summary;
}

} // namespace quenlo
