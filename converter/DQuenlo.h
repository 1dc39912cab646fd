#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ByteBuffer.h"
#include "LineCounter.h"
#include "LineReader.h"
#include "OutputFile.h"
#include "RecordColumns.h"

// Progress and stop callback: Position is the number of input lines consumed so far, Max the
// number of input lines less one, or -1 when they are not counted. Answering true asks the run
// to stop.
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

// Any failure a user must read: a file that cannot be opened, read or written, a refused name.
class EQuenloError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A field line of the export that is not one column assignment.
class ERefusedLine : public EQuenloError {
public:
    ERefusedLine(const std::string& fileName, std::int64_t line, std::string_view reason,
                 std::string_view text);
    std::int64_t Line;
    std::string Reason;
};

// Converts a text export of RUSMARC records, one "token column=value" field a line and records
// separated by "*****", into a MySQL script of one INSERT per record. One object serves one run.
class TDQuenlo {
public:
    TDQuenlo() = default;
    TDQuenlo(const TDQuenlo&) = delete;
    TDQuenlo& operator=(const TDQuenlo&) = delete;
    virtual ~TDQuenlo() = default;

    std::string RUSMARCFileName;
    std::string MySQLFileName;
    std::string DatabaseName;
    std::string TableName;
    TProcessEvent OnProcess;
    // Whether the lines of the input are counted for OnProcess's Max. A caller that shows no
    // progress spares the extra pass over the input with false; Max is then -1, as it is for an
    // input that cannot be read twice, such as a pipe.
    bool CountLines = true;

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

    // 0 when the run went to the end of the input or was stopped through OnProcess, -1 when the
    // table name is blank. Everything else is raised as EQuenloError; nothing is written then.
    int Convert();
    // From any thread, such as a signal's: the run stops reading its input at once, also when
    // that input waits for a writer, and Convert() raises "Operation canceled".
    void Cancel() noexcept { FInput.Cancel(); }

    // Figures of the last run, for summaries. LineCount is the number of lines of the input, or,
    // when they were not counted, of the lines read: all of them after a complete run.
    std::int64_t RecordCount() const { return FRecordCount; }
    std::int64_t LineCount() const { return FLineCount; }
    std::uint64_t BytesWritten() const { return FBytesWritten; }
    // Where a NUL byte ended the input's text, if one did.
    TTextEnd TextEnd() const { return FTextEnd; }

protected:
    // Whether the lines of the input are counted, so that reports can be handed out. A test
    // holds them back by answering false: they are then handed out at the end of the run.
    virtual bool LinesCounted() const { return FCounter.Ready(); }

private:
    // A report not yet handed to OnProcess, because the lines are still being counted, and what
    // the run goes back to if OnProcess answers it with a stop.
    struct TReport {
        std::int64_t Number;     // 1 for the report after loading
        std::int64_t Position;   // lines consumed
        std::int64_t Records;    // records written
        std::uint64_t ScriptEnd; // script bytes of those records
    };

    void Run();
    void LoadInput();
    void SaveOutput();
    void CloseInput();
    void Flush();
    bool ReadLine(std::string_view& line);
    bool ReadRecord();
    bool SkipRecord(std::int64_t firstLine, const char* reason);
    const char* EscapeValue(std::string_view line); // nullptr, or why the line is refused
    void JoinRecord();
    void WriteLine(std::string_view line);
    bool Report(bool haveRecord);
    bool Settle();
    bool Deliver(const TReport& report, std::int64_t max);
    void StopAt(const TReport& report);

    TLineReader FInput;
    TLineCounter FCounter;
    std::vector<TReport> FDeferred;
    bool FCounting = false; // FCounter is counting the lines for the reports
    bool FStopped = false;
    TOutputFile FOutput;
    TByteBuffer FPending; // script bytes not yet handed to FOutput, the record being read last
    std::size_t FRecordStart = 0; // where the record being read starts in FPending
    std::string FRecordHead;      // "INSERT INTO <table>" and the start of the SET line
    std::string_view FRawLine;    // the line last read, as it stands in the input
    std::int64_t FLineIndex = 0;
    std::int64_t FLineCount = 0;
    std::int64_t FRecordCount = 0;
    std::int64_t FReports = 0;
    std::uint64_t FBytesWritten = 0;
    TTextEnd FTextEnd;
    TRecordColumns FColumns;
    TRepeatJoin FJoin;
    std::string FReason;
    std::string FJoined;
};
