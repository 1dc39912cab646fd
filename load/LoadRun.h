#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <mysql.h>

#include "BulkRows.h"
#include "RefusalSplitter.h"
#include "Session.h"
#include "quenlo/DQuenlo.h"
#include "quenlo/WorkerThread.h"
#include "quenlo/load/ServerLoad.h"

// The load behind TServerLoad, which says what it does: the sender. Each statement is kept and
// handed to a worker thread, which runs it while the converter builds the next, by bulk execution
// (TBulkRows) where that gives the same values, else as the text; the rows of a statement the
// server refuses are found by SplitRefused; into a table that cannot roll back, or has triggers,
// the rows go a statement each.
class TLoadRun {
public:
    using TRefusedEvent = TServerLoad::TRefusedEvent;
    using TWarningEvent = TServerLoad::TWarningEvent;

    // exportName names the export in messages; the events are the owner's, read when they happen.
    TLoadRun(const TConnection& connection, std::string exportName, const TRefusedEvent& onRefused,
             const TWarningEvent& onWarning);
    ~TLoadRun();
    TLoadRun(const TLoadRun&) = delete;
    TLoadRun& operator=(const TLoadRun&) = delete;

    // Connects with the session the plain script's multi-row form asks for: strict on every
    // engine, backslash escapes read as escapes, charset for the bytes, whatever the option files
    // say; refuses when the server will not have it so. The password's copies are overwritten
    // once connected.
    void Connect(const std::string& database, const std::string& charset) {
        FSession.Connect(database, charset);
        FCharset = charset;
    }
    // Runs a statement before the first row, such as one that makes the table.
    void RunBeforeRows(const std::string& statement);
    // Whether the table ("db.table", or one of the session's database) is there, as far as the
    // user may see it.
    bool HasTable(const std::string& table);
    // Checks the table before the first row: that it is there and can roll back (unless
    // allowNonTransactional). Returns its columns.
    std::vector<std::string> PrepareTable(const std::string& table, bool allowNonTransactional);
    // Starts the transaction, and the thread that sends the statements.
    void Begin();
    // The longest statement to send: wanted, or less when the server takes less.
    std::size_t StatementLimit(std::size_t wanted) const;

    // Hands a statement to the sending thread once it is done with the one before; raises what
    // went wrong there.
    void Send(const quenlo::TStatementRows& rows);
    // Waits for the answer to the last statement sent, which may refuse a record.
    void Drain();
    // Drains and commits; raises ECommitUnknown when the connection is lost once COMMIT was
    // sent.
    void Commit();
    // From any thread: the connection is cut at once, so that the transaction is rolled back.
    // Once the commit is under way it is left to finish. Into a table that cannot roll back, the
    // sending stops after the row under way instead, which is cut only when it takes long.
    void Cancel() noexcept;

    // After a load that failed or was stopped: ends the sending (the row under way first, into a
    // table that cannot roll back) and returns how many rows of the load stay in the table, or
    // nothing when the load was rolled back.
    std::optional<std::int64_t> RowsKept() noexcept;
    // When the connection was lost while rows went into a table that cannot roll back: which
    // rows the server may have kept or not.
    const std::string& UncertainRows() const { return FUncertainRows; }

    std::int64_t Loaded() const { return FLoaded; }
    // The time spent waiting for the password to be typed.
    std::chrono::steady_clock::duration PromptTime() const { return FSession.PromptTime(); }
    std::int64_t Refused() const { return FRefused; }

private:
    // A statement sent and not yet answered, kept so that it can be split.
    struct TBatch {
        std::string Text;
        std::vector<std::size_t> RowStarts;
        std::vector<std::int64_t> FirstLines;
        std::vector<std::int64_t> RecordNumbers;
        std::vector<std::string> RecordTexts;
        std::vector<quenlo::TTextSpan> NameSpans;
        std::vector<quenlo::TTextSpan> ValueSpans;
        TBulkRows Bulk;
        bool UseBulk = false;
        std::size_t Rows() const { return RowStarts.size(); }
    };
    bool Bulk(const quenlo::TStatementRows& rows, TBatch& batch) const;

    void Keep(const quenlo::TStatementRows& rows, TBatch& batch);
    bool FitsPacket(std::size_t statement) const;
    void SendLoop();
    void Load(TBatch& batch);
    bool RunBulk(TBatch& batch, TServerError& error);
    void LoadOneByOne(const TBatch& batch);
    void StopSending() noexcept;
    void AwaitRow(std::unique_lock<std::mutex>& lock) noexcept;
    bool RunRows(const TBatch& batch, std::size_t first, std::size_t last, TServerError& error);
    void Split(const TBatch& batch, std::size_t first, std::size_t last, TServerError error);
    std::string RefusalReason(const TServerError& error) const;
    void Refuse(const TBatch& batch, std::size_t row, const std::string& reason);

    TSession FSession;
    std::string FExportName;
    const TRefusedEvent& FOnRefused;
    // The table's AUTO_INCREMENT column, which bulk executions must not number.
    std::string FAutoIncrement;
    std::string FCharset; // the session's, in which the server compares the column names
    MYSQL_STMT* FPrepared = nullptr;
    std::string FPreparedInsert;
    // Each row goes alone and is kept as it goes in: the table cannot roll back, or has
    // triggers.
    std::atomic<bool> FOneByOne = false;
    bool FBegun = false;
    std::atomic<bool> FStopAsked = false;
    std::string FUncertainRows;
    std::int64_t FLoaded = 0;
    std::int64_t FRefused = 0;

    // The sending thread takes FSending when FHasWork is set, while the next is made in FNext;
    // both sides share them under FSender.Mutex.
    TBatch FNext;
    TBatch FSending;
    bool FHasWork = false;
    std::exception_ptr FFailure;
    quenlo::TWorkerThread FSender; // last: it stops before the state it shares goes
};
