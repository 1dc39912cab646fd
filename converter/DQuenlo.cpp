#include "quenlo/DQuenlo.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/ByteBuffer.h"
#include "quenlo/Charset.h"
#include "quenlo/OutputFile.h"
#include "quenlo/ScriptNames.h"
#include "reading/Assignment.h"
#include "reading/InputSpool.h"
#include "reading/LineReader.h"
#include "records/FieldLine.h"
#include "records/TableProfiler.h"
#include "sql/MultiRowInsert.h"
#include "sql/RecordColumns.h"
#include "sql/RepeatJoin.h"
#include "sql/SqlName.h"
#include "sql/SqlValue.h"

namespace quenlo {

namespace {

// Under the server's default STRICT_TRANS_TABLES, a multi-row INSERT into a table that is not
// transactional (MyISAM, Aria, MEMORY) turns an error after its first row into a warning, and
// loads a cut or changed value where one INSERT a record stops the load. STRICT_ALL_TABLES
// makes it fail at that row as the plain script does; a session that is not strict is left as
// it is. The mode goes back at the end; a load that stops before ends its session anyway.
constexpr std::string_view kStrictAllTables =
    "SET @OLD_SQL_MODE = @@SQL_MODE, SQL_MODE = IF(FIND_IN_SET('STRICT_TRANS_TABLES', "
    "@@SQL_MODE) > 0, CONCAT(@@SQL_MODE, ',STRICT_ALL_TABLES'), @@SQL_MODE);";
constexpr std::string_view kOldSqlMode = "SET SQL_MODE = @OLD_SQL_MODE;";

// Script bytes are handed to the file in pieces of about this size, always at a record boundary.
constexpr std::size_t kFlushSize = 1 << 20;
// Multi-row statements come whole, mostly of about 1 MiB, each in a buffer of its own that goes
// to the file as it is: the script is handed on once this much is waiting.
constexpr std::size_t kStatementFlushSize = kFlushSize / 4;

} // namespace

// A run works on its own copy of the settings and callbacks, taken when it starts.
class TDQuenlo::TRun : public TConvertSettings {
public:
    TRun();

    // The caller's callbacks, as the run keeps them.
    struct TEvents {
        TProcessEvent OnProcess;
        TRejectEvent OnReject;
        TStatementEvent OnStatement;
        TCreateTableEvent OnCreateTable;
    };
    int Convert(const TConvertSettings& settings, const TEvents& events);
    void Cancel() noexcept;
    TConvertResult Result() const {
        return {FRecordCount, FLineIndex, FBytesWritten, FTextEnd, FColumns.NotUtf8NameLine};
    }

private:
    // A stop answered while the run waited for the input or the disk.
    struct TStopped {};

    void Run();
    void WriteHead();
    void LoadInput();
    void OpenInput();
    void ProfileTable();
    void SaveOutput();
    void CloseInput();
    void Flush();
    void TakeStatement(TByteBuffer& statement);
    void HandStatement(TByteBuffer& statement);
    void NoteRecord(std::int64_t firstLine, bool more);
    bool ReadLine(std::string_view& line);
    bool ReadRecord();
    void FlushWhenFull();
    void StartRecord();
    bool ReadFields(std::size_t& fields, std::int64_t& firstLine);
    bool RefuseRecord(std::int64_t firstLine, const char* reason);
    void EndRecord(std::int64_t firstLine, bool more);
    bool SkipRecord(std::int64_t firstLine, const char* reason);
    const char* EscapeValue(std::string_view line); // nullptr, or why the line is refused
    void JoinRecord();
    void WriteLine(std::string_view line);
    bool Report(bool haveRecord);
    bool Progress();
    void Waiting();
    std::int64_t EstimatedMax() const;

    TProcessEvent OnProcess;
    TRejectEvent OnReject;
    TStatementEvent OnStatement;
    TCreateTableEvent OnCreateTable;

    TLineReader FInput;
    TInputSpool FSpool;
    std::string FCreateTable; // the statement that creates the table, with CreateTable
    TOutputFile FOutput;
    TByteBuffer FPending; // script bytes not yet handed to FOutput, the record being read last
    std::size_t FRecordStart = 0;             // where the record being read starts in FPending
    std::string FRecordHead;                  // "INSERT INTO <table>" and the start of the SET line
    std::string_view FRawLine;                // the line last read, as it stands in the input
    std::optional<TMultiRowInsert> FMultiRow; // with ExtendedInsert
    TMultiRowInsert* FStatements = nullptr;   // FMultiRow's statements, when there are
    std::int64_t FLineIndex = 0;
    bool FInputEnded = false; // the last line was read: FLineIndex is the number of lines
    bool FSaving = false;
    std::int64_t FRecordCount = 0;
    std::int64_t FReports = 0;
    std::uint64_t FBytesWritten = 0;
    TTextEnd FTextEnd;
    TRecordColumns FColumns; // the columns of the record being read
    TRepeatJoin FJoin;
    std::string FReason;
    std::string FJoined;
    // With OnStatement, the records ended and not yet handed out: their first lines, and their
    // bytes in the export while OnReject is set.
    std::int64_t FRefusedCount = 0;
    std::vector<std::int64_t> FFirstLines;
    std::vector<std::int64_t> FRecordNumbers;
    std::string FRecordBytes;
    std::vector<std::size_t> FRecordEnds;
    std::vector<std::string_view> FRecordTexts;
};

TDQuenlo::TDQuenlo() : FRun(std::make_unique<TRun>()) {}

TDQuenlo::~TDQuenlo() = default;

int TDQuenlo::Convert() {
    return FRun->Convert(*this, {OnProcess, OnReject, OnStatement, OnCreateTable});
}

void TDQuenlo::Cancel() noexcept {
    FRun->Cancel();
}

TConvertResult TDQuenlo::Result() const {
    return FRun->Result();
}

TDQuenlo::TRun::TRun() {
    FInput.OnWait = [this] { Waiting(); };
    FSpool.OnWait = [this] { Waiting(); };
    FOutput.OnWait = [this] { Waiting(); };
}

void TDQuenlo::TRun::Cancel() noexcept {
    FSpool.Cancel();
    FInput.Cancel();
    FOutput.Cancel();
}

int TDQuenlo::TRun::Convert(const TConvertSettings& settings, const TEvents& events) {
    static_cast<TConvertSettings&>(*this) = settings;
    OnProcess = events.OnProcess;
    OnReject = events.OnReject;
    OnStatement = events.OnStatement;
    OnCreateTable = events.OnCreateTable;
    if (OnStatement) {
        ExtendedInsert = true;
        Transaction = false;
        CommitWith = nullptr;
    }
    FRefusedCount = 0;
    FFirstLines.clear();
    FRecordNumbers.clear();
    FRecordBytes.clear();
    FRecordEnds.clear();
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
    if (std::optional<std::string> refused = RefusedName(TableName, DatabaseName, CharsetName)) {
        throw EQuenloError(*refused);
    }
    FColumns.NameCase = NameCaseOf(CharsetName);
    FColumns.NotUtf8NameLine = 0;
    if (JoinRepeated) {
        FJoin.SetSeparator(*JoinRepeated);
    }
    if (ExtendedInsert && (MaxStatement == 0 || MaxStatement > kMaxStatementLimit)) {
        throw EQuenloError("Invalid statement size " + std::to_string(MaxStatement) +
                           ": it must be 1 to " + std::to_string(kMaxStatementLimit) + " bytes");
    }

    try {
        Run();
    } catch (...) {
        // Nothing of a failed run stays behind: no temporary file, no open input.
        CloseInput();
        FOutput.Discard();
        FStatements = nullptr;
        FMultiRow.reset();
        FPending.release();
        throw;
    }
    return 0;
}

void TDQuenlo::TRun::Run() {
    LoadInput();
    Report(false);
    // A caller's session that takes the statements says the character set and database itself,
    // and holds the transaction.
    if (!OnStatement) {
        WriteHead();
    }
    bool stopped = false;
    try {
        bool haveRecord = ReadRecord();
        Report(haveRecord);
        while (haveRecord) {
            ++FRecordCount;
            haveRecord = ReadRecord();
            if (Report(haveRecord)) {
                stopped = true;
                break;
            }
        }
    } catch (const TStopped&) {
        // The record being read when the stop came is not part of the script.
        FPending.shrink(FRecordStart);
        if (FStatements != nullptr) {
            FStatements->KeepRecords(FRecordCount);
        }
        stopped = true;
    }
    if (stopped && OnStatement) {
        // Part of an export loaded is not what its caller asked for.
        throw EQuenloError("Operation canceled");
    }
    SaveOutput();
}

// The script's lines before its INSERTs.
void TDQuenlo::TRun::WriteHead() {
    if (!CharsetName.empty()) {
        WriteLine("SET NAMES " + CharsetName + ";");
    }
    if (!DatabaseName.empty()) {
        WriteLine("USE " + ScriptName(DatabaseName, FColumns.NameCase) + ";");
    }
    if (!FCreateTable.empty()) {
        WriteLine(FCreateTable);
    }
    if (ExtendedInsert) {
        WriteLine(kStrictAllTables);
    }
    if (Transaction) {
        WriteLine("START TRANSACTION;");
    }
}

void TDQuenlo::TRun::LoadInput() {
    OpenInput();
    if (OutputStream != nullptr && !OnStatement) {
        FOutput.Attach(OutputStream, MySQLFileName);
    } else if (!OnStatement) {
        FOutput.Create(MySQLFileName, FInput.Descriptor());
    }
    FPending.clear();
    FRecordStart = 0;
    FRecordHead = "INSERT INTO " + ScriptTableName(TableName, FColumns.NameCase) + "\r\n  SET ";
    FMultiRow.reset();
    FStatements = nullptr;
    if (ExtendedInsert) {
        FStatements =
            &FMultiRow.emplace(ScriptTableName(TableName, FColumns.NameCase), MaxStatement,
                               FColumns.NameCase, JoinRepeated, [this](TByteBuffer& statement) {
                                   if (OnStatement) {
                                       HandStatement(statement);
                                   } else {
                                       TakeStatement(statement);
                                   }
                               });
    }
    // A caller that takes the statements sends the large ones its own way.
    if (FStatements != nullptr) {
        FStatements->PlainWhenLarger = !OnStatement;
    }
    // After the script's file is made: a script that cannot be written fails before the long read.
    FCreateTable.clear();
    if (CreateTable) {
        ProfileTable();
        if (OnStatement && OnCreateTable) {
            TableColumns = OnCreateTable(FCreateTable);
        }
        // The reading again begins once the table is there, and must take the same bytes.
        FInput.Rewind();
    }
    if (FStatements != nullptr && OnStatement && TableColumns) {
        FStatements->AllowOnly(*TableColumns);
    }
}

// An input to be read twice that cannot be, such as a pipe, is read from a spool of its bytes.
void TDQuenlo::TRun::OpenInput() {
    // Of two readings, the second must see the bytes the types were chosen from.
    FInput.SumBytes = CreateTable;
    TFileStamp stamp;
    if (CreateTable && !(StampOf(RUSMARCFileName, stamp) && stamp.Regular)) {
        FInput.Open(FSpool.Copy(RUSMARCFileName), RUSMARCFileName);
    } else {
        FInput.Open(RUSMARCFileName);
    }
}

// Reads the whole export once for the types of the table's columns.
void TDQuenlo::TRun::ProfileTable() {
    TTableProfiler profiler(CharsetName, JoinRepeated, !OnReject);
    const TTableProfile profile = profiler.Read(FInput, [this](std::int64_t lines) {
        // The estimate of the lines to come reads FLineIndex.
        FLineIndex = lines;
        if (OnProcess) {
            OnProcess(FLineIndex, EstimatedMax());
        }
    });
    FLineIndex = 0;
    FCreateTable = CreateTableStatement(profile, TableName);
}

// A multi-row statement goes to the file in the buffer it was built in when nothing waits
// before it; small ones are gathered first.
void TDQuenlo::TRun::TakeStatement(TByteBuffer& statement) {
    if (FPending.empty()) {
        FPending.swap(statement);
    } else {
        FPending += std::string_view(statement.data(), statement.size());
        statement.clear();
    }
}

// Hands a statement to OnStatement with what its caller needs to name each row's record.
void TDQuenlo::TRun::HandStatement(TByteBuffer& statement) {
    const std::vector<std::size_t>& starts = FStatements->HandedRowStarts();
    const std::size_t rows = starts.size();
    FRecordTexts.clear();
    if (OnReject) {
        for (std::size_t i = 0; i < rows; ++i) {
            const std::size_t start = i == 0 ? 0 : FRecordEnds[i - 1];
            FRecordTexts.emplace_back(FRecordBytes.data() + start, FRecordEnds[i] - start);
        }
    }
    TStatementRows handed;
    handed.Text = std::string_view(statement.data(), statement.size());
    handed.Columns = FStatements->HandedColumns();
    handed.RowStarts = starts;
    handed.FirstLines = std::span(FFirstLines).first(rows);
    handed.RecordNumbers = std::span(FRecordNumbers).first(rows);
    handed.RecordTexts = FRecordTexts;
    OnStatement(handed);
    statement.clear();
    FFirstLines.erase(FFirstLines.begin(), FFirstLines.begin() + static_cast<std::ptrdiff_t>(rows));
    FRecordNumbers.erase(FRecordNumbers.begin(),
                         FRecordNumbers.begin() + static_cast<std::ptrdiff_t>(rows));
    if (OnReject) {
        const std::size_t handedBytes = rows > 0 ? FRecordEnds[rows - 1] : 0;
        FRecordBytes.erase(0, handedBytes);
        FRecordEnds.erase(FRecordEnds.begin(),
                          FRecordEnds.begin() + static_cast<std::ptrdiff_t>(rows));
        for (std::size_t& end : FRecordEnds) {
            end -= handedBytes;
        }
    }
}

// With OnStatement, keeps what a caller needs to name the record just read.
void TDQuenlo::TRun::NoteRecord(std::int64_t firstLine, bool more) {
    FFirstLines.push_back(firstLine);
    FRecordNumbers.push_back(FRecordCount + FRefusedCount + 1);
    if (OnReject) {
        FRecordBytes += FInput.Marked(more);
        FRecordEnds.push_back(FRecordBytes.size());
    }
}

void TDQuenlo::TRun::Flush() {
    const std::size_t size = FPending.size();
    FOutput.Write(FPending);
    FBytesWritten += size;
}

void TDQuenlo::TRun::CloseInput() {
    FInput.Close();
}

void TDQuenlo::TRun::SaveOutput() {
    FSaving = true;
    FInput.CheckUnchanged();
    // A run stopped before the end of its input did not see where the text ends.
    FTextEnd = FInputEnded ? FInput.TextEnd(FLineIndex) : TTextEnd{};
    CloseInput();
    if (FStatements != nullptr) {
        FStatements->Finish();
    }
    if (OnStatement) {
        return;
    }
    if (Transaction) {
        WriteLine("COMMIT;");
    }
    if (ExtendedInsert) {
        WriteLine(kOldSqlMode);
    }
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
bool TDQuenlo::TRun::Report(bool haveRecord) {
    ++FReports;
    if (!Progress()) {
        return false;
    }
    if (haveRecord) {
        FPending.shrink(FRecordStart);
    }
    if (FStatements != nullptr) {
        FStatements->KeepRecords(FRecordCount);
    }
    return true;
}

// Hands the progress to OnProcess; true when it asks to stop and the run may stop here.
bool TDQuenlo::TRun::Progress() {
    return OnProcess && OnProcess(FLineIndex, EstimatedMax()) && FReports >= kFirstStoppableReport;
}

// The reader or the writer is waiting: the last report is repeated, so that the owner can answer
// its user, and a stop is answered as the next report would answer it. Once the script is being
// saved, the run is over and a stop changes nothing.
void TDQuenlo::TRun::Waiting() {
    if (Progress() && !FSaving) {
        throw TStopped{};
    }
}

std::int64_t TDQuenlo::TRun::EstimatedMax() const {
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

void TDQuenlo::TRun::WriteLine(std::string_view line) {
    FPending += line;
    FPending += "\r\n";
}

bool TDQuenlo::TRun::ReadLine(std::string_view& line) {
    if (!FInput.Next(FRawLine)) {
        FInputEnded = true;
        return false;
    }
    ++FLineIndex;
    line = FieldText(FRawLine);
    return true;
}

// Inlined into ReadFields: its entry and exit cost as much as a fifth of a line's work.
[[gnu::always_inline]] inline const char* TDQuenlo::TRun::EscapeValue(std::string_view line) {
    const TFieldLine judged = JudgeFieldLine(line, FLineIndex, FColumns);
    if (judged.Refused != nullptr) {
        return judged.Refused;
    }
    const TAssignment& assignment = judged.Assignment;
    const TRecordColumns::TSeen& seen = judged.Seen;
    if (seen.FirstLine != 0 && !JoinRepeated) {
        FReason = RepeatedColumnReason(assignment.Column, seen.FirstLine);
        return FReason.c_str();
    }
    const TValueKind kind = assignment.Quoted ? TValueKind::Quoted
                            : assignment.Null ? TValueKind::Null
                                              : TValueKind::Other;
    if (FStatements != nullptr) {
        if (seen.FirstLine != 0) {
            FStatements->RepeatColumn();
        }
        const std::string_view value = line.substr(assignment.Value);
        char* out = FStatements->ValueRoom(EscapedSize(value.size()));
        out =
            CopyValue(out, value, assignment.Quoted ? std::optional<std::size_t>(0) : std::nullopt);
        if (!FStatements->AddValue(assignment.Column, out, kind)) {
            FReason = "Unknown column '" + std::string(assignment.Column) + "' in 'field list'";
            return FReason.c_str();
        }
        return nullptr;
    }
    const std::size_t start = FPending.size();
    // The column may get two backticks.
    char* out = FPending.Room(EscapedSize(line.size()) + 2);
    std::size_t copied = 0; // bytes of line already in out
    std::size_t quotes = 0;
    if (seen.Quoted) {
        const auto column = static_cast<std::size_t>(assignment.Column.data() - line.data());
        out = CopyPadded(out, line.data(), column);
        *out++ = '`';
        out = CopyPadded(out, assignment.Column.data(), assignment.Column.size());
        *out++ = '`';
        copied = column + assignment.Column.size();
        quotes = 2;
    }
    FPending.Commit(CopyValue(
        out, line.substr(copied),
        assignment.Quoted ? std::optional<std::size_t>(assignment.Quote - copied) : std::nullopt));
    if (JoinRepeated) {
        const std::size_t list = FRecordStart + FRecordHead.size();
        FJoin.Add(seen.Column, start - list, start + assignment.Value + quotes - list,
                  FPending.size() - list, kind, seen.FirstLine != 0);
    }
    return nullptr;
}

// Merges the values of the columns that the record just read sets more than once.
void TDQuenlo::TRun::JoinRecord() {
    const std::size_t list = FRecordStart + FRecordHead.size();
    FJoined.clear();
    FJoin.Join(std::string_view(FPending.data() + list, FPending.size() - list), FJoined);
    FPending.shrink(list);
    FPending += FJoined;
}

// Appends the next record with fields to FPending as its two script lines. Records without
// fields (a blank line, "*****" twice in a row) are skipped. False at the end of the input.
bool TDQuenlo::TRun::ReadRecord() {
    FlushWhenFull();
    for (;;) {
        StartRecord();
        std::size_t fields = 0;
        std::int64_t firstLine = 0;
        const bool more = ReadFields(fields, firstLine);
        if (fields > 0) {
            EndRecord(firstLine, more);
            return true;
        }
        FPending.shrink(FRecordStart);
        if (!more) {
            return false;
        }
    }
}

// Hands the script so far to the file once a piece of it is waiting. A stop while it is handed
// over keeps every record so far.
void TDQuenlo::TRun::FlushWhenFull() {
    FRecordStart = FPending.size();
    if (FPending.size() >= (FStatements != nullptr ? kStatementFlushSize : kFlushSize)) {
        Flush();
        FRecordStart = 0;
    }
}

void TDQuenlo::TRun::StartRecord() {
    FRecordStart = FPending.size();
    if (OnReject) {
        FInput.Mark();
    }
    if (FStatements == nullptr) {
        FPending += FRecordHead;
    }
    FColumns.Clear();
    FJoin.Clear();
}

// Reads a record's field lines and writes their assignments; fields counts them, and is 0 for a
// record refused and skipped. False at the end of the input.
bool TDQuenlo::TRun::ReadFields(std::size_t& fields, std::int64_t& firstLine) {
    firstLine = FLineIndex + 1;
    std::size_t written = 0; // kept out of memory on the per-line path
    std::string_view line;
    bool more = false;
    while ((more = ReadLine(line)) && !IsRecordEnd(line)) {
        if (written++ > 0 && FStatements == nullptr) {
            FPending += ", ";
        }
        if (const char* reason = EscapeValue(line)) {
            fields = 0;
            return RefuseRecord(firstLine, reason);
        }
    }
    fields = written;
    return more;
}

// A line of the record from firstLine on is refused: the run fails, or the record goes to
// OnReject. False at the end of the input.
bool TDQuenlo::TRun::RefuseRecord(std::int64_t firstLine, const char* reason) {
    if (FStatements != nullptr) {
        FStatements->DropRecord();
    }
    ++FRefusedCount;
    if (!OnReject && FStatements != nullptr && OnStatement) {
        // The records before this one go to the caller, which may refuse one of them first.
        FStatements->Finish();
    }
    if (!OnReject) {
        // A line cut off by a change to the file is that change's fault.
        FInput.CheckUnchanged();
        ERefusedLine refused(FInput.FileName(), FLineIndex, reason, FRawLine);
        refused.Record = FRecordCount + FRefusedCount;
        throw refused;
    }
    return SkipRecord(firstLine, reason);
}

void TDQuenlo::TRun::EndRecord(std::int64_t firstLine, bool more) {
    if (OnStatement) {
        NoteRecord(firstLine, more);
    }
    if (FStatements != nullptr) {
        FStatements->EndRecord();
        FRecordStart = FPending.size(); // the record is in the statement, not in FPending
        return;
    }
    if (FJoin.Repeated()) {
        JoinRecord();
    }
    FPending += ";\r\n";
}

// Reads the rest of a record holding a refused line and hands its original bytes to OnReject.
bool TDQuenlo::TRun::SkipRecord(std::int64_t firstLine, const char* reason) {
    TRejectedRecord rejected;
    rejected.FirstLine = firstLine;
    rejected.Line = FLineIndex;
    rejected.Reason = reason;
    rejected.Record = FRecordCount + FRefusedCount;
    std::string_view line;
    bool more = false;
    while ((more = ReadLine(line)) && !IsRecordEnd(line)) {
    }
    rejected.Text = FInput.Marked(more);
    OnReject(rejected);
    return more;
}

std::string PlainRowInsert(std::string_view statement, std::string_view row) {
    return TMultiRowInsert::PlainInsert(statement, row, "\n  SET ");
}

} // namespace quenlo
