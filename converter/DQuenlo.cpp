#include "DQuenlo.h"

#include <cstring>

#include "Assignment.h"
#include "ByteSearch.h"
#include "FieldLine.h"

namespace {

// Script bytes are handed to the file in pieces of about this size, always at a record boundary.
constexpr std::size_t kFlushSize = 1 << 20;

std::string Trim(std::string_view text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && IsWhite(text[first])) {
        ++first;
    }
    while (last > first && IsWhite(text[last - 1])) {
        --last;
    }
    return std::string(text.substr(first, last - first));
}

// Appends text with a backslash before every apostrophe and every backslash.
void AppendEscaped(std::string& out, std::string_view text) {
    const char* p = text.data();
    const char* end = p + text.size();
    for (;;) {
        const char* special = FindEither(p, end, '\'', '\\');
        out.append(p, special);
        if (special == end) {
            return;
        }
        out += '\\';
        out += *special;
        p = special + 1;
    }
}

} // namespace

ERefusedLine::ERefusedLine(const std::string& fileName, std::int64_t line, std::string_view reason,
                           std::string_view text)
    : EQuenloError("Cannot convert file \"" + FullPath(fileName) + "\". Line " +
                   std::to_string(line) + ": " + std::string(reason) + ": " + Visible(text)),
      Line(line), Reason(reason) {}

int TDQuenlo::Convert() {
    FLineIndex = 0;
    FLineCount = 0;
    FRecordCount = 0;
    FReports = 0;
    FBytesWritten = 0;
    TableName = Trim(TableName);
    DatabaseName = Trim(DatabaseName);
    if (TableName.empty()) {
        return -1;
    }
    if (!IsTableName(TableName)) {
        throw EQuenloError("Invalid table name \"" + Visible(TableName) + "\"");
    }
    if (!DatabaseName.empty() && !IsIdentifier(DatabaseName)) {
        throw EQuenloError("Invalid database name \"" + Visible(DatabaseName) + "\"");
    }
    if (!CharsetName.empty() && !IsIdentifier(CharsetName)) {
        throw EQuenloError("Invalid character set name \"" + Visible(CharsetName) + "\"");
    }

    try {
        Run();
    } catch (...) {
        // Nothing of a failed run stays behind: no temporary file, no open input.
        FOutput.Discard();
        FInput.Close();
        std::string().swap(FPending);
        throw;
    }
    return 0;
}

void TDQuenlo::Run() {
    LoadInput();
    Report();
    if (!CharsetName.empty()) {
        WriteLine("SET NAMES " + CharsetName + ";");
    }
    if (!DatabaseName.empty()) {
        WriteLine("USE " + DatabaseName + ";");
    }
    bool haveRecord = ReadRecord();
    Report();
    while (haveRecord) {
        ++FRecordCount;
        haveRecord = ReadRecord();
        if (Report()) {
            if (haveRecord) {
                FPending.resize(FRecordStart); // the record read last is not written
            }
            break;
        }
    }
    SaveOutput();
}

void TDQuenlo::LoadInput() {
    FInput.Open(RUSMARCFileName);
    FLineCount = FInput.CountLines();
    if (OutputStream != nullptr) {
        FOutput.Attach(OutputStream, MySQLFileName);
    } else {
        FOutput.Create(MySQLFileName);
    }
    FPending.clear();
    FPending.reserve(kFlushSize + (64 << 10));
    FRecordHead = "INSERT INTO " + TableName + "\r\n  SET ";
}

void TDQuenlo::Flush() {
    FBytesWritten += FPending.size();
    FOutput.Write(FPending);
}

void TDQuenlo::SaveOutput() {
    FInput.Close();
    Flush();
    std::string().swap(FPending);
    FOutput.Commit();
}

bool TDQuenlo::Report() {
    ++FReports;
    if (!OnProcess) {
        return false;
    }
    bool stop = OnProcess(FLineIndex, FLineCount - 1);
    // The reports after loading and after the first record cannot stop the run.
    return stop && FReports > 2;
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
    if (!assignment.Quoted) {
        FPending += line;
        return nullptr;
    }
    if (assignment.Quote + 1 == line.size()) {
        FPending += line; // a lone apostrophe: an empty string
        FPending += '\'';
        return nullptr;
    }
    const char* body = line.data() + assignment.Quote + 1;
    const char* bodyEnd = line.data() + line.size() - 1;
    const char* special = FindEither(body, bodyEnd, '\'', '\\');
    // Most values hold nothing to escape and go out as they stand, in one piece.
    FPending.append(line.data(), special);
    if (special != bodyEnd) {
        AppendEscaped(FPending,
                      std::string_view(special, static_cast<std::size_t>(bodyEnd - special)));
    }
    FPending += '\'';
    return nullptr;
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
            FPending += ";\r\n";
            return true;
        }
        FPending.resize(FRecordStart);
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
