#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quenlo/Cells.h"
#include "quenlo/QuenloError.h"
#include "quenlo/TextEnd.h"

namespace quenlo {

class TOutputFile;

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
    // The record's number among the export's records with fields, from 1.
    std::int64_t Record = 0;
};
using TRejectEvent = std::function<void(const TRejectedRecord&)>;

// A multi-row statement made for a caller that runs it on a server itself:
// "INSERT INTO t (c1, c2) VALUES\r\n(...),\r\n(...);\r\n", its rows one record each. The views
// hold until the event returns.
struct TStatementRows {
    std::string_view Text;
    std::span<const std::string_view> Columns; // as the export names them, in Text's order
    std::span<const std::size_t> RowStarts;    // where each row starts in Text
    std::span<const std::int64_t> FirstLines;  // the first line of each row's record
    // The number of each row's record among the export's records with fields, from 1; records
    // the conversion refused count too.
    std::span<const std::int64_t> RecordNumbers;
    // With OnReject set, each row's record as it stands in the export, line ends included.
    std::span<const std::string_view> RecordTexts;
    // The statement up to its values, "INSERT INTO t (c1, c2)".
    std::string_view Head;
    // Its values, Columns.size() a row, row after row, each row's in Columns' order; a byte view
    // holds until the event returns.
    std::span<const TValueCell> Cells;
    // Where each column's name stands in Text, backticks included, in Columns' order.
    std::span<const TTextSpan> NameSpans;
    // Where each value's text stands in Text (a DEFAULT's too), laid out as Cells.
    std::span<const TTextSpan> ValueSpans;
};
using TStatementEvent = std::function<void(const TStatementRows&)>;
// A row of such a statement alone in the plain script's form as the mysql client sends it
// ("INSERT INTO t\n  SET c1=v1, c3=v3", its DEFAULTs left out), from the statement's text, its
// NameSpans and the row's ValueSpans: never longer than the plain script's statement for the
// record, which its multi-row form alone is.
std::string PlainRowInsert(std::string_view text, std::span<const TTextSpan> names,
                           std::span<const TTextSpan> values);
// The statement as a server takes it: without the ";\r\n" that ends it in a script.
std::string_view SentStatement(std::string_view statement);
// The statement of the rows from first to before last alone, as a server takes it.
std::string RowsStatement(std::string_view statement, std::span<const std::size_t> rowStarts,
                          std::size_t first, std::size_t last);
// With OnStatement and CreateTable: given the statement that creates the table ("" for an export
// with no record), between the reading for the types and the reading for the rows; returns the
// columns of the table the rows go to, as TableColumns.
using TCreateTableEvent =
    std::function<std::optional<std::vector<std::string>>(const std::string& statement)>;

// What a caller sets before a run.
struct TConvertSettings {
    std::string RUSMARCFileName; // the export; kStandardInputName (Files.h) for standard input
    std::string MySQLFileName;   // the script
    std::string DatabaseName;    // when not blank, the script starts with "USE <DatabaseName>;"
    std::string TableName;       // the table each record becomes a row of; see Convert()

    // When set, the complete script goes to this stream instead of to a file; MySQLFileName then
    // only names it in messages.
    std::FILE* OutputStream = nullptr;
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
    // With OnStatement: the columns of the table the rows go to. A record that sets another
    // column is refused like a refused line, in the server's words.
    std::optional<std::vector<std::string>> TableColumns;
    // The script creates the table, when it does not exist, before its rows: "CREATE TABLE IF
    // NOT EXISTS" with every column the records set and a type that holds all their values
    // (TableProfile.h). The types are known once the whole export is read, so it is read twice:
    // first for the types, then for the rows. An input that cannot be read twice (a pipe) is
    // copied to a spool file first. The second reading must take the bytes the first took (a
    // checksum of each tells), or the run fails with "... changed while it was being read". A
    // record that no table could hold is refused by the first reading, before any row. While the
    // types are read, OnProcess hears of their lines as of the rows', and its answer is not looked
    // at.
    bool CreateTable = false;
    // The plain script's records are converted on this many threads beside the run's own, which
    // keeps them in order: the script, the reports, the refusals and the rejects are those of a
    // conversion on one thread. kThreadsByCores takes one more than the processors the process
    // may run on, at most six (one on two processors, none on one), 0 none.
    static constexpr unsigned kThreadsByCores = ~0U;
    unsigned ConvertThreads = kThreadsByCores;
    // The bytes of export such a thread takes at a time, 0 for the default: a setting for tests,
    // which make it small so that records fall on every side of a chunk's end.
    std::size_t ChunkSize = 0;
};

// What the last run did, for summaries.
struct TConvertResult {
    std::int64_t Records = 0;       // records written to the script
    std::int64_t Lines = 0;         // lines read: all of them after a complete run
    std::uint64_t BytesWritten = 0; // bytes of the script
    TTextEnd TextEnd;               // where a NUL byte ended the input's text, if one did
    // The first line whose column name is not UTF-8 while names were compared in UTF-8, or 0.
    std::int64_t NotUtf8NameLine = 0;
};

// Converts a text export of RUSMARC records, one "token column=value" field a line and records
// separated by "*****", into a MySQL script of one INSERT per record.
//
// The data path: the input is read in blocks on a thread of its own (reading/ReadAhead), cut
// into lines (reading/LineReader) and records (records/RecordWalker), each field line judged
// (records/FieldLine) as one column assignment (reading/Assignment) whose column is checked
// against the record's others (sql/RecordColumns); the value is copied escaped into the record's
// INSERT, or into a multi-row statement (sql/MultiRowInsert), and the script's bytes go in
// batches to a writer thread (writing/FileWriter) that puts the file in place only when the run
// succeeds. The plain script's records may be converted on several threads in chunks
// (records/ParallelRecords) and handed on in input order, with what one thread gives.
//
// A caller fills in the settings (TConvertSettings, by name) and the callbacks, calls
// Convert(), and reads Result(). Convert() leaves the settings as they were.
class TDQuenlo : public TConvertSettings {
public:
    TDQuenlo();
    TDQuenlo(const TDQuenlo&) = delete;
    TDQuenlo& operator=(const TDQuenlo&) = delete;
    virtual ~TDQuenlo();

    TProcessEvent OnProcess;
    // When set, a record holding a refused line is handed here and left out of the script instead
    // of failing the run.
    TRejectEvent OnReject;
    // When set, no script is written: the records go here in multi-row statements of at most
    // MaxStatement bytes, as ExtendedInsert makes them, and MySQLFileName, OutputStream,
    // CommitWith, Transaction and the lines before and after the INSERTs are not used. A stop
    // through OnProcess then raises "Operation canceled" instead of handing out what was read.
    TStatementEvent OnStatement;
    TCreateTableEvent OnCreateTable;

    // The first report whose answer can stop the run: those after loading and after the first
    // record cannot.
    static constexpr std::int64_t kFirstStoppableReport = 3;

    // 0 when the run went to the end of the input or was stopped through OnProcess, -1 when the
    // table name is blank (nothing is read or written then). Everything else is raised as
    // EQuenloError; nothing is written then. The table and database names are taken without the
    // white space around them.
    int Convert();
    // From any thread, such as a signal's: the run stops reading its input at once, also when
    // that input waits for a writer, and Convert() raises "Operation canceled". A script being
    // sent to a stream, device or named pipe at the end stops too, also while it waits for the
    // pipe's reader; once part of it went out, Convert() raises ECutShort (QuenloError.h).
    // CommitWith is the caller's to cancel.
    void Cancel() noexcept;

    // What the last run did (after a failure, as far as it got).
    TConvertResult Result() const;
    std::int64_t RecordCount() const { return Result().Records; }
    std::int64_t LineCount() const { return Result().Lines; }
    std::uint64_t BytesWritten() const { return Result().BytesWritten; }
    TTextEnd TextEnd() const { return Result().TextEnd; }
    std::int64_t NotUtf8NameLine() const { return Result().NotUtf8NameLine; }

private:
    // The run's reading and writing parts and its state, which users of the converter need not
    // see.
    class TRun;
    std::unique_ptr<TRun> FRun;
};

} // namespace quenlo
