#include "DQuenlo.h"

#include <algorithm>
#include <cstring>

#include "Assignment.h"
#include "ByteSearch.h"
#include "Charset.h"
#include "FieldLine.h"
#include "ScriptNames.h"
#include "SqlName.h"

namespace {

// Script bytes are handed to the file in pieces of about this size, always at a record boundary.
constexpr std::size_t kFlushSize = 1 << 20;

} // namespace

ERefusedLine::ERefusedLine(const std::string& fileName, std::int64_t line, std::string_view reason,
                           std::string_view text)
    : EQuenloError("Cannot convert file \"" + FullPath(fileName) + "\". Line " +
                   std::to_string(line) + ": " + std::string(reason) + ": " + Visible(text)),
      Line(line), Reason(reason) {}

int TDQuenlo::Convert() {
    FLineIndex = 0;
    FLineCount = -1;
    FRecordCount = 0;
    FReports = 0;
    FBytesWritten = 0;
    FTextEnd = {};
    FDeferred.clear();
    FCounting = false;
    FStopped = false;
    TableName = std::string(Trim(TableName));
    DatabaseName = std::string(Trim(DatabaseName));
    if (TableName.empty()) {
        return -1;
    }
    if (std::string refused = RefusedName(TableName, DatabaseName, CharsetName); !refused.empty()) {
        throw EQuenloError(refused);
    }
    FColumns.NameCase = NameCaseOf(CharsetName);
    if (JoinRepeated) {
        FJoin.SetSeparator(*JoinRepeated);
    }

    try {
        Run();
    } catch (...) {
        // Nothing of a failed run stays behind: no temporary file, no open input.
        CloseInput();
        FOutput.Discard();
        FDeferred.clear();
        FPending.release();
        throw;
    }
    return 0;
}

void TDQuenlo::Run() {
    LoadInput();
    Report(false);
    if (!CharsetName.empty()) {
        WriteLine("SET NAMES " + CharsetName + ";");
    }
    if (!DatabaseName.empty()) {
        WriteLine("USE " + ScriptName(DatabaseName) + ";");
    }
    bool haveRecord = ReadRecord();
    Report(haveRecord);
    while (haveRecord && !FStopped) {
        ++FRecordCount;
        haveRecord = ReadRecord();
        if (FStopped || Report(haveRecord)) {
            break;
        }
    }
    Settle();
    SaveOutput();
}

void TDQuenlo::LoadInput() {
    FInput.Open(RUSMARCFileName);
    // Only the reports need the number of lines; it is counted beside the conversion, on a
    // second reading. A pipe gives its bytes only once: its lines go uncounted.
    FCounting = OnProcess && CountLines && FInput.Seekable();
    if (FCounting) {
        FCounter.Start(FInput.Descriptor(), RUSMARCFileName);
    }
    if (OutputStream != nullptr) {
        FOutput.Attach(OutputStream, MySQLFileName);
    } else {
        FOutput.Create(MySQLFileName, FInput.Descriptor());
    }
    FPending.clear();
    FRecordHead = "INSERT INTO " + ScriptName(TableName) + "\r\n  SET ";
}

void TDQuenlo::Flush() {
    FBytesWritten += FPending.size();
    FOutput.Write(FPending);
}

// Stops reading the input, and counting its lines. Lines not counted are the lines read: all of
// them after a complete run.
void TDQuenlo::CloseInput() {
    FCounter.Cancel();
    FInput.Close();
    if (FLineCount < 0) {
        FLineCount = FLineIndex;
    }
}

void TDQuenlo::SaveOutput() {
    FInput.CheckUnchanged();
    FTextEnd = FStopped ? TTextEnd{} : FInput.TextEnd(FLineIndex);
    CloseInput();
    Flush();
    FPending.release();
    if (CommitWith != nullptr) {
        CommitTogether(FOutput, *CommitWith);
    } else {
        FOutput.Commit();
    }
}

// Reports progress after loading and after each record; true when the run is to stop there.
// Until the lines are counted, reports wait in FDeferred and the conversion goes on meanwhile.
bool TDQuenlo::Report(bool haveRecord) {
    ++FReports;
    if (!OnProcess) {
        return false;
    }
    // With a record read ahead, that record is not part of what a stop here keeps.
    const TReport report{FReports, FLineIndex, FRecordCount,
                         FBytesWritten + (haveRecord ? FRecordStart : FPending.size())};
    if (!FCounting) {
        return Deliver(report, -1);
    }
    FDeferred.push_back(report);
    constexpr std::size_t kMaxDeferred = 1 << 16; // keeps memory flat on a slow disk
    if (FLineCount < 0 && !LinesCounted() && FDeferred.size() < kMaxDeferred) {
        return false;
    }
    return Settle();
}

// Hands the deferred reports to OnProcess, once the lines are counted. True when one of them
// stops the run.
bool TDQuenlo::Settle() {
    if (FDeferred.empty()) {
        return FStopped;
    }
    if (FLineCount < 0) {
        FLineCount = FCounter.Wait();
    }
    for (const TReport& report : FDeferred) {
        if (Deliver(report, FLineCount - 1)) {
            break;
        }
    }
    FDeferred.clear();
    return FStopped;
}

// Hands one report to OnProcess. A stop answered to it cuts the script back to what it was at
// that report; the reports after loading and after the first record cannot stop the run.
bool TDQuenlo::Deliver(const TReport& report, std::int64_t max) {
    if (OnProcess(report.Position, max) && report.Number > 2) {
        StopAt(report);
    }
    return FStopped;
}

void TDQuenlo::StopAt(const TReport& report) {
    FStopped = true;
    FRecordCount = report.Records;
    if (report.ScriptEnd >= FBytesWritten) {
        FPending.shrink(report.ScriptEnd - FBytesWritten);
    } else {
        FPending.clear();
        FOutput.Truncate(report.ScriptEnd);
        FBytesWritten = report.ScriptEnd;
    }
}

void TDQuenlo::WriteLine(std::string_view line) {
    FPending += line;
    FPending += "\r\n";
}

bool TDQuenlo::ReadLine(std::string_view& line) {
    if (!FInput.Next(FRawLine)) {
        return false;
    }
    ++FLineIndex;
    line = FieldText(FRawLine);
    return true;
}

const char* TDQuenlo::EscapeValue(std::string_view line) {
    TAssignment assignment;
    if (const char* reason = ParseAssignment(line, assignment)) {
        return reason;
    }
    const TRecordColumns::TSeen seen = FColumns.Add(assignment.Column, FLineIndex);
    if (seen.FirstLine != 0 && !JoinRepeated) {
        FReason = RepeatedColumnReason(assignment.Column, seen.FirstLine);
        return FReason.c_str();
    }
    const std::size_t start = FPending.size();
    // At worst every byte of the value gets a backslash, and the column two backticks.
    static_assert(TByteBuffer::kSlack >= kScanPadding);
    char* out = FPending.Room(2 * line.size() + 2);
    std::size_t copied = 0; // bytes of line already in out
    std::size_t quotes = 0;
    if (NeedsQuoting(assignment.Column)) {
        const auto column = static_cast<std::size_t>(assignment.Column.data() - line.data());
        out = CopyPadded(out, line.data(), column);
        *out++ = '`';
        out = CopyPadded(out, assignment.Column.data(), assignment.Column.size());
        *out++ = '`';
        copied = column + assignment.Column.size();
        quotes = 2;
    }
    if (!assignment.Quoted) {
        out = CopyPadded(out, line.data() + copied, line.size() - copied);
    } else {
        const std::size_t opened = assignment.Quote + 1;
        out = CopyPadded(out, line.data() + copied, opened - copied);
        const char* bodyEnd = line.data() + line.size() - 1; // a lone apostrophe has no body
        out = CopyEscaped(out, line.data() + std::min(opened, line.size() - 1), bodyEnd);
        *out++ = '\'';
    }
    FPending.Commit(out);
    if (JoinRepeated) {
        const std::size_t list = FRecordStart + FRecordHead.size();
        const TValueKind kind = assignment.Quoted ? TValueKind::Quoted
                                : assignment.Null ? TValueKind::Null
                                                  : TValueKind::Other;
        FJoin.Add(seen.Column, start - list, start + assignment.Value + quotes - list,
                  FPending.size() - list, kind, seen.FirstLine != 0);
    }
    return nullptr;
}

// Merges the values of the columns that the record just read sets more than once.
void TDQuenlo::JoinRecord() {
    const std::size_t list = FRecordStart + FRecordHead.size();
    FJoined.clear();
    FJoin.Join(std::string_view(FPending.data() + list, FPending.size() - list), FJoined);
    FPending.shrink(list);
    FPending += FJoined;
}

// Appends the next record with fields to FPending as its two script lines. Records without
// fields (a blank line, "*****" twice in a row) are skipped. False at the end of the input.
bool TDQuenlo::ReadRecord() {
    if (FPending.size() >= kFlushSize) {
        Flush();
    }
    for (;;) {
        FRecordStart = FPending.size();
        if (OnReject) {
            FInput.Mark();
        }
        const std::int64_t firstLine = FLineIndex + 1;
        FPending += FRecordHead;
        FColumns.Clear();
        FJoin.Clear();
        std::size_t fields = 0;
        std::string_view line;
        bool more = false;
        while ((more = ReadLine(line)) && !IsRecordEnd(line)) {
            if (fields++ > 0) {
                FPending += ", ";
            }
            if (const char* reason = EscapeValue(line)) {
                if (!OnReject) {
                    // A stop answered to an earlier report ends the run before this line.
                    if (Settle()) {
                        return false;
                    }
                    throw ERefusedLine(FInput.FileName(), FLineIndex, reason, FRawLine);
                }
                more = SkipRecord(firstLine, reason);
                fields = 0;
                break;
            }
        }
        if (FStopped) {
            return false;
        }
        if (fields > 0) {
            if (FJoin.Repeated()) {
                JoinRecord();
            }
            FPending += ";\r\n";
            return true;
        }
        FPending.shrink(FRecordStart);
        if (!more) {
            return false;
        }
    }
}

// Reads the rest of a record holding a refused line and hands its original bytes to OnReject.
bool TDQuenlo::SkipRecord(std::int64_t firstLine, const char* reason) {
    TRejectedRecord rejected;
    rejected.FirstLine = firstLine;
    rejected.Line = FLineIndex;
    rejected.Reason = reason;
    std::string_view line;
    bool more = false;
    while ((more = ReadLine(line)) && !IsRecordEnd(line)) {
    }
    rejected.Text = FInput.Marked(more);
    // Rejects and reports reach their callers in the order of the input.
    if (Settle()) {
        return false;
    }
    OnReject(rejected);
    return more;
}
