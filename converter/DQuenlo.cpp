#include "DQuenlo.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Assignment.h"
#include "ByteBuffer.h"
#include "ByteSearch.h"
#include "Charset.h"
#include "FieldLine.h"
#include "LineReader.h"
#include "OutputFile.h"
#include "RecordColumns.h"
#include "ScriptNames.h"
#include "SqlName.h"

namespace {

// Script bytes are handed to the file in pieces of about this size, always at a record boundary.
constexpr std::size_t kFlushSize = 1 << 20;

} // namespace

struct TDQuenlo::TParts {
    TLineReader Input;
    TOutputFile Output;
    TByteBuffer Pending;
    TRecordColumns Columns;
    TRepeatJoin Join;
};

TDQuenlo::TDQuenlo()
    : FParts(std::make_unique<TParts>()), FInput(FParts->Input), FOutput(FParts->Output),
      FPending(FParts->Pending), FColumns(FParts->Columns), FJoin(FParts->Join) {
    FInput.OnWait = [this] { Waiting(); };
    FOutput.OnWait = [this] { Waiting(); };
}

TDQuenlo::~TDQuenlo() = default;

void TDQuenlo::Cancel() noexcept {
    FInput.Cancel();
}

int TDQuenlo::Convert() {
    FLineIndex = 0;
    FInputEnded = false;
    FSaving = false;
    FRecordCount = 0;
    FReports = 0;
    FBytesWritten = 0;
    FTextEnd = {};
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
    try {
        bool haveRecord = ReadRecord();
        Report(haveRecord);
        while (haveRecord) {
            ++FRecordCount;
            haveRecord = ReadRecord();
            if (Report(haveRecord)) {
                break;
            }
        }
    } catch (const TStopped&) {
        // The record being read when the stop came is not part of the script.
        FPending.shrink(FRecordStart);
    }
    SaveOutput();
}

void TDQuenlo::LoadInput() {
    FInput.Open(RUSMARCFileName);
    if (OutputStream != nullptr) {
        FOutput.Attach(OutputStream, MySQLFileName);
    } else {
        FOutput.Create(MySQLFileName, FInput.Descriptor());
    }
    FPending.clear();
    FRecordStart = 0;
    FRecordHead = "INSERT INTO " + ScriptName(TableName) + "\r\n  SET ";
}

void TDQuenlo::Flush() {
    const std::size_t size = FPending.size();
    FOutput.Write(FPending);
    FBytesWritten += size;
}

void TDQuenlo::CloseInput() {
    FInput.Close();
}

void TDQuenlo::SaveOutput() {
    FSaving = true;
    FInput.CheckUnchanged();
    // A run stopped before the end of its input did not see where the text ends.
    FTextEnd = FInputEnded ? FInput.TextEnd(FLineIndex) : TTextEnd{};
    CloseInput();
    Flush();
    FPending.release();
    if (CommitWith != nullptr) {
        CommitTogether(FOutput, *CommitWith);
    } else {
        FOutput.Commit();
    }
}

// Reports progress after loading and after each record; true when the run is to stop there. The
// reports after loading and after the first record cannot stop the run. With a record read
// ahead, that record is not part of what a stop keeps.
bool TDQuenlo::Report(bool haveRecord) {
    ++FReports;
    if (!Progress()) {
        return false;
    }
    if (haveRecord) {
        FPending.shrink(FRecordStart);
    }
    return true;
}

// Hands the progress to OnProcess; true when it asks to stop and the run may stop here.
bool TDQuenlo::Progress() {
    return OnProcess && OnProcess(FLineIndex, EstimatedMax()) && FReports > 2;
}

// The reader or the writer is waiting: the last report is repeated, so that the owner can answer
// its user, and a stop is answered as the next report would answer it. Once the script is being
// saved, the run is over and a stop changes nothing.
void TDQuenlo::Waiting() {
    if (Progress() && !FSaving) {
        throw TStopped{};
    }
}

std::int64_t TDQuenlo::EstimatedMax() const {
    if (FInputEnded) {
        return FLineIndex - 1;
    }
    const std::int64_t size = FInput.Size();
    const std::int64_t read = FInput.Offset();
    if (size < 0) {
        return -1;
    }
    if (FLineIndex == 0 || read <= 0) {
        // A line takes at least one byte.
        return size - 1;
    }
    const std::int64_t lines = std::llround(static_cast<double>(size) / static_cast<double>(read) *
                                            static_cast<double>(FLineIndex));
    return std::max(lines - 1, FLineIndex);
}

void TDQuenlo::WriteLine(std::string_view line) {
    FPending += line;
    FPending += "\r\n";
}

bool TDQuenlo::ReadLine(std::string_view& line) {
    if (!FInput.Next(FRawLine)) {
        FInputEnded = true;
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
    // A stop while the script is handed over keeps every record so far.
    FRecordStart = FPending.size();
    if (FPending.size() >= kFlushSize) {
        Flush();
        FRecordStart = 0;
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
                    throw ERefusedLine(FInput.FileName(), FLineIndex, reason, FRawLine);
                }
                more = SkipRecord(firstLine, reason);
                fields = 0;
                break;
            }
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
    OnReject(rejected);
    return more;
}
