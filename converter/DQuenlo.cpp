#include "quenlo/DQuenlo.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "base/ByteBuffer.h"
#include "platform/Platform.h"
#include "quenlo/Charset.h"
#include "quenlo/OutputFile.h"
#include "quenlo/ScriptNames.h"
#include "reading/Assignment.h"
#include "reading/InputSpool.h"
#include "reading/LineReader.h"
#include "records/FieldLine.h"
#include "records/ParallelRecords.h"
#include "records/RecordWalker.h"
#include "records/SetRecords.h"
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

TValueKind KindOf(const TAssignment& assignment) {
    return assignment.Quoted ? TValueKind::Quoted
           : assignment.Null ? TValueKind::Null
                             : TValueKind::Other;
}

} // namespace

// A run reads the settings as the caller gave them, and keeps what it derives from them apart.
class TDQuenlo::TRun {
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
        return {Records(), Position(), FBytesWritten, FTextEnd,
                FParallel ? FParallel->NotUtf8NameLine() : FColumns.NotUtf8NameLine};
    }

private:
    // A stop answered while the run waited for the input or the disk.
    struct TStopped {};
    // The outputs a run writes its records to, one chosen for the whole run.
    class TSetScript;
    class TRowsSink;
    class TMultiRowScript;
    class TStatements;
    class TOrderedScript;

    template <class TSink> void Run();
    template <class TSink> bool Walk(TSink& sink);
    unsigned ConvertingThreads() const;
    bool WalkParallel(TSetScript& sink, unsigned threads);
    std::string SetRecordHead() const {
        return "INSERT INTO " + ScriptTableName(FTableName, FColumns.NameCase) + "\r\n  SET ";
    }
    void OpenInput();
    void OpenOutput();
    void ProfileTable();
    void ReadTypes(bool handsOut);
    void CloseInput();
    void WriteHead(bool multiRow);
    void SaveScript(bool multiRow);
    void WriteLine(std::string_view line);
    void Flush();
    void FlushWhenFull(std::size_t size);
    void LeaveRecord() { FPending.shrink(FRecordStart); }
    TAfterRefusal RefuseLine(const TRefusal& refusal);
    void Reject(const TRefusal& refusal, std::string_view text) const;
    template <class TSink> bool Report(TSink& sink);
    bool Progress();
    void Waiting();
    // Where the walk stands, on one thread or on several.
    std::int64_t Records() const { return FParallel ? FParallel->Records() : FWalker.Records(); }
    std::int64_t Position() const {
        return FProfileLines >= 0 ? FProfileLines
               : FParallel        ? FParallel->Lines()
                                  : FWalker.Lines();
    }
    std::int64_t EstimatedMax() const {
        if (FParallel && FProfileLines < 0) {
            return EstimatedMaxLine(FInput.Size(), FParallel->Offset(), Position(),
                                    FParallel->Ended());
        }
        return EstimatedMaxLine(FInput, Position(), FWalker.Ended());
    }
    TTextEnd TextEnd() const {
        if (FParallel) {
            return FParallel->Ended() ? FInput.TextEnd(FParallel->Lines()) : TTextEnd{};
        }
        return FWalker.TextEnd();
    }

    TConvertSettings FSettings; // as the caller gave them
    TEvents FEvents;
    // Derived from the settings: the names without the white space around them, and the columns
    // of the table the rows go to (OnCreateTable may give them).
    std::string FTableName;
    std::string FDatabaseName;
    std::optional<std::vector<std::string>> FTableColumns;

    TLineReader FInput;
    TInputSpool FSpool;
    TRecordColumns FColumns; // the columns of the record being read
    TRecordWalker FWalker{FInput, FColumns};
    std::unique_ptr<TParallelRecords> FParallel; // when the records are converted in parallel
    std::string FCreateTable; // the statement that creates the table, with CreateTable
    TOutputFile FOutput;
    TByteBuffer FPending;         // script bytes not yet handed to FOutput, the record read last
    std::size_t FRecordStart = 0; // where the record being read starts in FPending
    // While the types are read: the lines read for them, which the reports give.
    std::int64_t FProfileLines = -1;
    bool FSaving = false;
    std::int64_t FReports = 0;
    std::uint64_t FBytesWritten = 0;
    TTextEnd FTextEnd;
};

// One INSERT ... SET a record, written as the record is read.
class TDQuenlo::TRun::TSetScript {
public:
    static constexpr bool kHandsOut = false;

    explicit TSetScript(TRun& run)
        : FRun(run), FRecords(run.SetRecordHead(), run.FSettings.JoinRepeated) {}

    void WriteHead() { FRun.WriteHead(false); }
    void BeforeRecord() { FRun.FlushWhenFull(kFlushSize); }
    void StartRecord() {
        FRun.FRecordStart = FRun.FPending.size();
        FRecords.StartRecord(FRun.FPending);
    }
    [[gnu::always_inline]] const char* Value(std::string_view line, const TFieldLine& judged,
                                             bool first) {
        FRecords.Value(FRun.FPending, line, judged, first);
        return nullptr;
    }
    TAfterRefusal Refuse(const TRefusal& refusal) { return FRun.RefuseLine(refusal); }
    void Reject(const TRefusal& refusal, std::string_view text) const {
        FRun.Reject(refusal, text);
    }
    void LeaveRecord() { FRun.LeaveRecord(); }
    void EndRecord(std::int64_t /*firstLine*/, bool /*more*/) { FRecords.EndRecord(FRun.FPending); }
    void KeepRecords(std::int64_t /*records*/) { FRun.LeaveRecord(); }
    void Stopped() const {}
    void Save() { FRun.SaveScript(false); }

private:
    TRun& FRun;
    TSetRecords FRecords;
};

// The records gathered into multi-row statements: what the script and the caller's statements
// share.
class TDQuenlo::TRun::TRowsSink {
public:
    TRowsSink(TRun& run, TMultiRowInsert::TStatementEvent onStatement)
        : FRun(run),
          FRows(ScriptTableName(run.FTableName, run.FColumns.NameCase), run.FSettings.MaxStatement,
                run.FColumns.NameCase, run.FSettings.JoinRepeated, std::move(onStatement)) {}

    void StartRecord() { FRun.FRecordStart = FRun.FPending.size(); }
    // With kCells, the value's cell goes with it.
    template <bool kCells = false>
    [[gnu::always_inline]] const char* Value(std::string_view line, const TFieldLine& judged,
                                             bool /*first*/) {
        const TAssignment& assignment = judged.Assignment;
        if (judged.Seen.FirstLine != 0) {
            FRows.RepeatColumn();
        }
        const std::string_view value = line.substr(assignment.Value);
        char* out = FRows.ValueRoom(EscapedSize(value.size()));
        out =
            CopyValue(out, value, assignment.Quoted ? std::optional<std::size_t>(0) : std::nullopt);
        bool added = false;
        if constexpr (kCells) {
            added = FRows.AddValue(assignment.Column, out, KindOf(assignment), value);
        } else {
            added = FRows.AddValue(assignment.Column, out, KindOf(assignment));
        }
        if (!added) {
            FReason = "Unknown column '" + std::string(assignment.Column) + "' in 'field list'";
            return FReason.c_str();
        }
        return nullptr;
    }
    void Reject(const TRefusal& refusal, std::string_view text) const {
        FRun.Reject(refusal, text);
    }
    void LeaveRecord() { FRun.LeaveRecord(); }
    void EndRecord() {
        FRows.EndRecord();
        FRun.FRecordStart = FRun.FPending.size(); // the record is in the statement, not in FPending
    }
    void KeepRecords(std::int64_t records) {
        FRun.LeaveRecord();
        FRows.KeepRecords(records);
    }

protected:
    TRun& FRun;
    TMultiRowInsert FRows;
    std::string FReason;
};

// Multi-row INSERTs in the script.
class TDQuenlo::TRun::TMultiRowScript : public TRowsSink {
public:
    static constexpr bool kHandsOut = false;

    explicit TMultiRowScript(TRun& run)
        : TRowsSink(run, [this](TByteBuffer& statement) { TakeStatement(statement); }) {
        FRows.PlainWhenLarger = true;
    }

    void WriteHead() { FRun.WriteHead(true); }
    void BeforeRecord() { FRun.FlushWhenFull(kStatementFlushSize); }
    TAfterRefusal Refuse(const TRefusal& refusal) {
        FRows.DropRecord();
        return FRun.RefuseLine(refusal);
    }
    void EndRecord(std::int64_t /*firstLine*/, bool /*more*/) { TRowsSink::EndRecord(); }
    void Stopped() const {}
    void Save() {
        FRows.Finish();
        FRun.SaveScript(true);
    }

private:
    // A statement goes to the file in the buffer it was built in when nothing waits before it;
    // small ones are gathered first.
    void TakeStatement(TByteBuffer& statement) {
        TByteBuffer& pending = FRun.FPending;
        if (pending.empty()) {
            pending.swap(statement);
        } else {
            pending += std::string_view(statement.data(), statement.size());
            statement.clear();
        }
    }
};

// Multi-row INSERTs handed to OnStatement, with what the caller needs to name each row's record.
// The caller's session says the character set and database itself, holds the transaction, and
// sends the large statements its own way.
class TDQuenlo::TRun::TStatements : public TRowsSink {
public:
    static constexpr bool kHandsOut = true;

    explicit TStatements(TRun& run)
        : TRowsSink(run, [this](TByteBuffer& statement) { HandStatement(statement); }),
          FRecordText(run.FEvents.OnReject != nullptr) {
        FRows.PlainWhenLarger = false;
        FRows.KeepCells();
        if (run.FTableColumns) {
            FRows.AllowOnly(*run.FTableColumns);
        }
    }

    void WriteHead() const {}
    [[gnu::always_inline]] const char* Value(std::string_view line, const TFieldLine& judged,
                                             bool first) {
        return TRowsSink::Value<true>(line, judged, first);
    }
    TAfterRefusal Refuse(const TRefusal& refusal) {
        FRows.DropRecord();
        if (!FRecordText) {
            // The records before this one go to the caller, which may refuse one of them first.
            FRows.Finish();
        }
        return FRun.RefuseLine(refusal);
    }
    void EndRecord(std::int64_t firstLine, bool more) {
        NoteRecord(firstLine, more);
        TRowsSink::EndRecord();
    }
    // Part of an export loaded is not what its caller asked for.
    [[noreturn]] void Stopped() const { throw EQuenloError("Operation canceled"); }
    void Save() { FRows.Finish(); }

private:
    void NoteRecord(std::int64_t firstLine, bool more);
    void HandStatement(TByteBuffer& statement);

    const bool FRecordText; // the records' bytes go with their rows (OnReject is set)
    // The records ended and not yet handed out: their first lines, numbers and bytes.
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
    FSettings = settings;
    FEvents = events;
    FWalker.Restart(
        {.RefuseRepeated = !settings.JoinRepeated, .KeepRecordText = events.OnReject != nullptr});
    FProfileLines = -1;
    FSaving = false;
    FReports = 0;
    FBytesWritten = 0;
    FTextEnd = {};
    FParallel.reset();
    FTableName = std::string(Trim(settings.TableName));
    FDatabaseName = std::string(Trim(settings.DatabaseName));
    FTableColumns = settings.TableColumns;
    if (FTableName.empty()) {
        return -1;
    }
    if (std::optional<std::string> refused =
            RefusedName(FTableName, FDatabaseName, settings.CharsetName)) {
        throw EQuenloError(*refused);
    }
    FColumns.NameCase = NameCaseOf(settings.CharsetName);
    FColumns.NotUtf8NameLine = 0;
    const bool multiRow = events.OnStatement || settings.ExtendedInsert;
    const std::size_t most = settings.MaxStatement;
    if (multiRow && (most == 0 || most > kMaxStatementLimit)) {
        throw EQuenloError("Invalid statement size " + std::to_string(most) + ": it must be 1 to " +
                           std::to_string(kMaxStatementLimit) + " bytes");
    }

    try {
        if (events.OnStatement) {
            Run<TStatements>();
        } else if (settings.ExtendedInsert) {
            Run<TMultiRowScript>();
        } else {
            Run<TSetScript>();
        }
    } catch (...) {
        // Nothing of a failed run stays behind: no temporary file, no open input.
        CloseInput();
        FOutput.Discard();
        FPending.release();
        throw;
    }
    return 0;
}

// Reads the export into the sink: the script's file made, the types read when the table is to
// be created, every record walked with a report after each, and the output saved.
template <class TSink> void TDQuenlo::TRun::Run() {
    OpenInput();
    if (!TSink::kHandsOut) {
        OpenOutput();
    }
    FPending.clear();
    FRecordStart = 0;
    ReadTypes(TSink::kHandsOut);
    TSink sink(*this);
    Report(sink);
    sink.WriteHead();
    bool stopped = false;
    try {
        // The record read ahead when a report stops the walk is not part of the script.
        stopped = Walk(sink);
    } catch (const TStopped&) {
        // The record being read when the stop came is not part of the script.
        sink.KeepRecords(Records());
        stopped = true;
    }
    if (stopped) {
        sink.Stopped();
    }
    FSaving = true;
    FInput.CheckUnchanged();
    // A run stopped before the end of its input did not see where the text ends.
    FTextEnd = TextEnd();
    CloseInput();
    sink.Save();
}

// An input to be read twice that cannot be, such as a pipe, is read from a spool of its bytes.
void TDQuenlo::TRun::OpenInput() {
    const bool twice = FSettings.CreateTable;
    const std::string& name = FSettings.RUSMARCFileName;
    // Of two readings, the second must see the bytes the types were chosen from.
    FInput.SumBytes = twice;
    TFileStamp stamp;
    if (twice && !(StampOf(name, stamp) && stamp.Regular)) {
        FInput.Open(FSpool.Copy(name), name);
    } else {
        FInput.Open(name);
    }
}

// Before the long read: a script that cannot be written fails first.
void TDQuenlo::TRun::OpenOutput() {
    if (FSettings.OutputStream != nullptr) {
        FOutput.Attach(FSettings.OutputStream, FSettings.MySQLFileName);
    } else {
        FOutput.Create(FSettings.MySQLFileName, FInput.Descriptor());
    }
}

// With CreateTable, the whole export is read once for the table's types, and a caller that
// takes the statements makes the table then.
void TDQuenlo::TRun::ReadTypes(bool handsOut) {
    FCreateTable.clear();
    if (!FSettings.CreateTable) {
        return;
    }
    ProfileTable();
    if (handsOut && FEvents.OnCreateTable) {
        FTableColumns = FEvents.OnCreateTable(FCreateTable);
    }
    // The reading again begins once the table is there, and must take the same bytes.
    FInput.Rewind();
}

void TDQuenlo::TRun::ProfileTable() {
    TTableProfiler profiler(FSettings.CharsetName, FSettings.JoinRepeated, !FEvents.OnReject);
    FProfileLines = 0;
    const TTableProfile profile = profiler.Read(FInput, [this](std::int64_t lines) {
        FProfileLines = lines;
        if (FEvents.OnProcess) {
            FEvents.OnProcess(FProfileLines, EstimatedMax());
        }
    });
    FProfileLines = -1;
    FCreateTable = CreateTableStatement(profile, FTableName);
}

void TDQuenlo::TRun::CloseInput() {
    FInput.Close();
}

// The script's lines before its INSERTs.
void TDQuenlo::TRun::WriteHead(bool multiRow) {
    const std::string& charset = FSettings.CharsetName;
    if (!charset.empty()) {
        WriteLine("SET NAMES " + charset + ";");
    }
    if (!FDatabaseName.empty()) {
        WriteLine("USE " + ScriptName(FDatabaseName, FColumns.NameCase) + ";");
    }
    if (!FCreateTable.empty()) {
        WriteLine(FCreateTable);
    }
    if (multiRow) {
        WriteLine(kStrictAllTables);
    }
    if (FSettings.Transaction) {
        WriteLine("START TRANSACTION;");
    }
}

// The script's lines after its INSERTs, and the script put in place.
void TDQuenlo::TRun::SaveScript(bool multiRow) {
    if (FSettings.Transaction) {
        WriteLine("COMMIT;");
    }
    if (multiRow) {
        WriteLine(kOldSqlMode);
    }
    Flush();
    FPending.release();
    if (FSettings.CommitWith != nullptr) {
        CommitTogether(FOutput, *FSettings.CommitWith);
    } else {
        FOutput.Commit();
    }
}

void TDQuenlo::TRun::WriteLine(std::string_view line) {
    FPending += line;
    FPending += "\r\n";
}

void TDQuenlo::TRun::Flush() {
    const std::size_t size = FPending.size();
    FOutput.Write(FPending);
    FBytesWritten += size;
}

// Hands the script so far to the file once a piece of it is waiting. A stop while it is handed
// over keeps every record so far.
void TDQuenlo::TRun::FlushWhenFull(std::size_t size) {
    FRecordStart = FPending.size();
    if (FPending.size() >= size) {
        Flush();
        FRecordStart = 0;
    }
}

// A refused line fails the run, or its record goes to OnReject.
TAfterRefusal TDQuenlo::TRun::RefuseLine(const TRefusal& refusal) {
    if (!FEvents.OnReject) {
        // A line cut off by a change to the file is that change's fault.
        FInput.CheckUnchanged();
        ERefusedLine refused(FInput.FileName(), refusal.Line, refusal.Reason, refusal.Raw);
        refused.Record = refusal.Record;
        throw refused;
    }
    return TAfterRefusal::SkipRecord;
}

// Hands a refused record's original bytes to OnReject.
void TDQuenlo::TRun::Reject(const TRefusal& refusal, std::string_view text) const {
    TRejectedRecord rejected;
    rejected.FirstLine = refusal.FirstLine;
    rejected.Line = refusal.Line;
    rejected.Reason = refusal.Reason;
    rejected.Record = refusal.Record;
    rejected.Text = text;
    FEvents.OnReject(rejected);
}

// Reports progress; true when the run is to stop there, keeping the records counted so far. The
// reports after loading and after the first record cannot stop the run.
template <class TSink> bool TDQuenlo::TRun::Report(TSink& sink) {
    ++FReports;
    if (!Progress()) {
        return false;
    }
    sink.KeepRecords(FWalker.Records());
    return true;
}

// Hands the progress to OnProcess; true when it asks to stop and the run may stop here.
bool TDQuenlo::TRun::Progress() {
    return FEvents.OnProcess && FEvents.OnProcess(Position(), EstimatedMax()) &&
           FReports >= kFirstStoppableReport;
}

// The reader or the writer is waiting: the last report is repeated, so that the owner can answer
// its user, and a stop is answered as the next report would answer it. Once the script is being
// saved, the run is over and a stop changes nothing.
void TDQuenlo::TRun::Waiting() {
    if (Progress() && !FSaving) {
        throw TStopped{};
    }
}

// The records walked on one thread, or, for the plain script, converted on several and handed
// on in order (records/ParallelRecords) with the same reports, refusals and rejects.
template <class TSink> bool TDQuenlo::TRun::Walk(TSink& sink) {
    if constexpr (std::is_same_v<TSink, TSetScript>) {
        if (const unsigned threads = ConvertingThreads(); threads > 0) {
            return WalkParallel(sink, threads);
        }
    }
    // The record read ahead when a report stops the walk is not part of the script.
    return FWalker.Walk(sink, [&](bool /*haveRecord*/) { return Report(sink); });
}

// An export no larger than a chunk is converted faster than threads start. A pipe is read as
// its lines come, each record reported once it is there, which the chunks would hold back.
unsigned TDQuenlo::TRun::ConvertingThreads() const {
    unsigned threads = FSettings.ConvertThreads;
    if (threads == kThreadsByCores) {
        // One more than the processors, besides the run's own thread, which converts a chunk
        // only when it would wait: so the kernel's reading and writing, beside the conversion,
        // keep every processor busy. Beyond six the copying of the bytes, not the conversion,
        // sets the pace, and the memory grows. On two processors one thread beside the run's
        // own: a second would take turns with the reading and the writing.
        const unsigned cores = UsableCores();
        threads = cores > 2 ? std::min(cores + 1, 6U) : cores - 1;
    }
    const std::size_t chunk =
        FSettings.ChunkSize > 0 ? FSettings.ChunkSize : TParallelOptions::kChunkSize;
    const std::int64_t size = FInput.Size();
    if (size < 0 || static_cast<std::uint64_t>(size) <= chunk) {
        return 0;
    }
    return threads;
}

// What the records converted in parallel hand on, to the run as its walk would.
class TDQuenlo::TRun::TOrderedScript final : public TOrderedRecords {
public:
    TOrderedScript(TRun& run, TSetScript& sink) : FRun(run), FSink(sink) {}

    // Gathered into pieces as large as a single walk's: each write costs the writer a wake-up.
    void Script(TByteBuffer& bytes) override {
        FRun.FPending += std::string_view(bytes.data(), bytes.size());
        bytes.clear();
        FRun.FlushWhenFull(kFlushSize);
    }
    bool Report(bool /*haveRecord*/) override { return FRun.Report(FSink); }
    void Refuse(const TRefusal& refusal) override { FSink.Refuse(refusal); }
    void Reject(const TRefusal& refusal, std::string_view text) override {
        FSink.Reject(refusal, text);
    }
    void Waiting() override { FRun.Waiting(); }

private:
    TRun& FRun;
    TSetScript& FSink;
};

bool TDQuenlo::TRun::WalkParallel(TSetScript& sink, unsigned threads) {
    // The script's head stays with the records after it, as in a single walk.
    FRecordStart = FPending.size();
    FParallel = std::make_unique<TParallelRecords>(TParallelOptions{
        .Threads = threads,
        .ChunkSize = FSettings.ChunkSize > 0 ? FSettings.ChunkSize : TParallelOptions::kChunkSize,
        .RecordHead = SetRecordHead(),
        .JoinRepeated = FSettings.JoinRepeated,
        .Rejecting = FEvents.OnReject != nullptr,
        .NameCase = FColumns.NameCase,
    });
    TOrderedScript ordered(*this, sink);
    return FParallel->Walk(FInput, ordered);
}

// Keeps what a caller needs to name the record just read.
void TDQuenlo::TRun::TStatements::NoteRecord(std::int64_t firstLine, bool more) {
    FFirstLines.push_back(firstLine);
    FRecordNumbers.push_back(FRun.FWalker.Records() + FRun.FWalker.Refused() + 1);
    if (FRecordText) {
        FRecordBytes += FRun.FWalker.RecordText(more);
        FRecordEnds.push_back(FRecordBytes.size());
    }
}

void TDQuenlo::TRun::TStatements::HandStatement(TByteBuffer& statement) {
    const std::vector<std::size_t>& starts = FRows.HandedRowStarts();
    const std::size_t rows = starts.size();
    FRecordTexts.clear();
    if (FRecordText) {
        for (std::size_t i = 0; i < rows; ++i) {
            const std::size_t start = i == 0 ? 0 : FRecordEnds[i - 1];
            FRecordTexts.emplace_back(FRecordBytes.data() + start, FRecordEnds[i] - start);
        }
    }
    TStatementRows handed;
    handed.Text = std::string_view(statement.data(), statement.size());
    handed.Columns = FRows.HandedColumns();
    handed.RowStarts = starts;
    handed.FirstLines = std::span(FFirstLines).first(rows);
    handed.RecordNumbers = std::span(FRecordNumbers).first(rows);
    handed.RecordTexts = FRecordTexts;
    handed.Head = TMultiRowInsert::Head(handed.Text, starts);
    handed.Cells = FRows.HandedCells();
    handed.NameSpans = FRows.HandedNameSpans();
    handed.ValueSpans = FRows.HandedValueSpans();
    FRun.FEvents.OnStatement(handed);
    statement.clear();
    FFirstLines.erase(FFirstLines.begin(), FFirstLines.begin() + static_cast<std::ptrdiff_t>(rows));
    FRecordNumbers.erase(FRecordNumbers.begin(),
                         FRecordNumbers.begin() + static_cast<std::ptrdiff_t>(rows));
    if (FRecordText) {
        const std::size_t handedBytes = rows > 0 ? FRecordEnds[rows - 1] : 0;
        FRecordBytes.erase(0, handedBytes);
        FRecordEnds.erase(FRecordEnds.begin(),
                          FRecordEnds.begin() + static_cast<std::ptrdiff_t>(rows));
        for (std::size_t& end : FRecordEnds) {
            end -= handedBytes;
        }
    }
}

std::string PlainRowInsert(std::string_view text, std::span<const TTextSpan> names,
                           std::span<const TTextSpan> values) {
    return TMultiRowInsert::PlainInsert(text, names, values, "\n  SET ");
}

std::string_view SentStatement(std::string_view statement) {
    return TMultiRowInsert::SentStatement(statement);
}

std::string RowsStatement(std::string_view statement, std::span<const std::size_t> rowStarts,
                          std::size_t first, std::size_t last) {
    return TMultiRowInsert::RowsStatement(statement, rowStarts, first, last);
}

} // namespace quenlo
