#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quenlo/QuenloError.h"
#include "quenlo/TextEnd.h"

namespace quenlo {

class TByteBuffer;
class TLineReader;
class TMultiRowInsert;
class TOutputFile;
class TRecordColumns;
class TRepeatJoin;

// Progress and stop callback: Position is the number of input lines consumed so far, Max the
// number of input lines less one. Until the end of the input is reached, Max is an estimate from
// the input's size and the bytes per line so far, never below Position, or -1 when the input has
// no size (a pipe); the last report of a complete run carries the exact number. While the input
// or the script's disk is slow, the last report is repeated about every 0.1 s, so that a stop is
// answered in time. Answering true asks the run to stop.
using TProcessEvent = std::function<bool(std::int64_t Position, std::int64_t Max)>;

// A record refused because one of its lines is not a single assignment: the number of the
// record's first line, the refused line's number and the reason, and the record's original bytes
// (line ends included).
struct TRejectedRecord {
    std::int64_t FirstLine = 0;
    std::int64_t Line = 0;
    std::string_view Reason;
    std::string_view Text;
};
using TRejectEvent = std::function<void(const TRejectedRecord&)>;

// Converts a text export of RUSMARC records, one "token column=value" field a line and records
// separated by "*****", into a MySQL script of one INSERT per record. One object serves one run.
class TDQuenlo {
public:
    TDQuenlo();
    TDQuenlo(const TDQuenlo&) = delete;
    TDQuenlo& operator=(const TDQuenlo&) = delete;
    virtual ~TDQuenlo();

    std::string RUSMARCFileName;
    std::string MySQLFileName;
    std::string DatabaseName;
    std::string TableName;
    TProcessEvent OnProcess;

    // When set, the complete script goes to this stream instead of to a file; MySQLFileName then
    // only names it in messages.
    std::FILE* OutputStream = nullptr;
    // When set, a record holding a refused line is handed here and left out of the script instead
    // of failing the run.
    TRejectEvent OnReject;
    // When not empty, the script starts with "SET NAMES <CharsetName>;". Only the names that
    // IsAcceptedCharset takes; it also decides which column names are the same (TNameCase).
    std::string CharsetName;
    // When set, a file the caller writes beside the script, such as the rejected records: it is
    // put in place together with the script, both or neither. The caller discards it on failure.
    TOutputFile* CommitWith = nullptr;
    // A record that sets a column more than once is refused like a refused line, unless this
    // holds the separator to join the column's values with.
    std::optional<std::string> JoinRepeated;
    // The script's INSERTs in one transaction, "START TRANSACTION;" to "COMMIT;", so that a load
    // that fails or is cut short leaves transactional tables as they were.
    bool Transaction = false;
    // Consecutive records in multi-row INSERT statements of at most MaxStatement bytes each,
    // which load many times faster. MaxStatement may be at most kMaxStatementLimit, the
    // client's default max_allowed_packet.
    bool ExtendedInsert = false;
    static constexpr std::size_t kDefaultMaxStatement = std::size_t{1} << 20;
    static constexpr std::size_t kMaxStatementLimit = std::size_t{16} << 20;
    std::size_t MaxStatement = kDefaultMaxStatement;
    // The first report whose answer can stop the run: those after loading and after the first
    // record cannot.
    static constexpr std::int64_t kFirstStoppableReport = 3;

    // 0 when the run went to the end of the input or was stopped through OnProcess, -1 when the
    // table name is blank. Everything else is raised as EQuenloError; nothing is written then.
    int Convert();
    // From any thread, such as a signal's: the run stops reading its input at once, also when
    // that input waits for a writer, and Convert() raises "Operation canceled". A script being
    // sent to a stream, device or named pipe at the end stops too, also while it waits for the
    // pipe's reader; once part of it went out, Convert() raises ECutShort (OutputFile.h).
    // CommitWith is the caller's to cancel.
    void Cancel() noexcept;

    // Figures of the last run, for summaries. LineCount is the number of lines read: all of them
    // after a complete run.
    std::int64_t RecordCount() const { return FRecordCount; }
    std::int64_t LineCount() const { return FLineIndex; }
    std::uint64_t BytesWritten() const { return FBytesWritten; }
    // Where a NUL byte ended the input's text, if one did.
    TTextEnd TextEnd() const { return FTextEnd; }
    // The first line of the last run whose column name is not UTF-8 while names were compared in
    // UTF-8, or 0.
    std::int64_t NotUtf8NameLine() const;

private:
    // A stop answered while the run waited for the input or the disk.
    struct TStopped {};
    // The reading and writing parts, which users of the converter need not see.
    struct TParts;

    void Run();
    void LoadInput();
    void SaveOutput();
    void CloseInput();
    void Flush();
    void TakeStatement(TByteBuffer& statement);
    bool ReadLine(std::string_view& line);
    bool ReadRecord();
    void FlushWhenFull();
    void StartRecord();
    bool ReadFields(std::size_t& fields);
    bool RefuseRecord(std::int64_t firstLine, const char* reason);
    void EndRecord();
    bool SkipRecord(std::int64_t firstLine, const char* reason);
    const char* EscapeValue(std::string_view line); // nullptr, or why the line is refused
    void JoinRecord();
    void WriteLine(std::string_view line);
    bool Report(bool haveRecord);
    bool Progress();
    void Waiting();
    std::int64_t EstimatedMax() const;

    std::unique_ptr<TParts> FParts;
    TLineReader& FInput;
    TOutputFile& FOutput;
    TByteBuffer& FPending; // script bytes not yet handed to FOutput, the record being read last
    std::size_t FRecordStart = 0;           // where the record being read starts in FPending
    std::string FRecordHead;                // "INSERT INTO <table>" and the start of the SET line
    std::string_view FRawLine;              // the line last read, as it stands in the input
    TMultiRowInsert* FStatements = nullptr; // with ExtendedInsert, in FParts
    std::int64_t FLineIndex = 0;
    bool FInputEnded = false; // the last line was read: FLineIndex is the number of lines
    bool FSaving = false;
    std::int64_t FRecordCount = 0;
    std::int64_t FReports = 0;
    std::uint64_t FBytesWritten = 0;
    TTextEnd FTextEnd;
    TRecordColumns& FColumns; // the columns of the record being read
    TRepeatJoin& FJoin;
    std::string FReason;
    std::string FJoined;
};

} // namespace quenlo
