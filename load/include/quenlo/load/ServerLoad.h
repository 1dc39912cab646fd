#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quenlo/DQuenlo.h"
#include "quenlo/QuenloError.h"
#include "quenlo/load/Connection.h"
#include "quenlo/load/LoadError.h"

class TLoadRun;

// The connection was lost once COMMIT was sent: the server may have committed the rows or not.
class ECommitUnknown : public quenlo::EQuenloError {
public:
    using EQuenloError::EQuenloError;
};

// "books.txt, line 12 (record 4)": a record of the export, as a load's refusals name it.
std::string RecordPlace(std::string_view exportName, std::int64_t line, std::int64_t record);

// Loads the converter's multi-row statements into a server in one transaction, through the
// server's own client library. Each statement goes to a thread of its own, which runs it while
// the converter builds the next: by the server's bulk execution of one prepared INSERT bound to
// arrays where that gives the same values, else as the text. A statement the server refuses is
// split in halves, sent as text, until the record it refuses is found: InnoDB undoes a failed
// statement on its own, so the rows before it stay in the transaction. Nothing is committed
// until Commit(); a failure, a lost connection or the end of this object without Commit() leaves
// the table as it was.
//
// A table that cannot roll back, or has triggers, is loaded as the plain script loads it when
// allowed: a statement a record, each kept as it goes in, none sent twice, so that the rows it
// keeps are known (RowsKept()).
class TServerLoad {
public:
    // A record the server refused: the record (FirstLine, Line, Reason, Text as the converter
    // hands a refused one) and the message that names it by its export line.
    using TRefusedEvent =
        std::function<void(const quenlo::TRejectedRecord& record, const std::string& message)>;
    // A warning for the user that does not stop the load ("warning: ...").
    using TWarningEvent = std::function<void(const std::string& message)>;

    // exportName names the export in messages.
    TServerLoad(const TConnection& connection, std::string exportName);
    ~TServerLoad();
    TServerLoad(const TServerLoad&) = delete;
    TServerLoad& operator=(const TServerLoad&) = delete;

    // Connects with the session the plain script's multi-row form asks for: strict on every
    // engine, backslash escapes read as escapes, charset for the bytes, whatever the option files
    // say; refuses when the server will not have it so. The password's copies are overwritten
    // once connected.
    void Connect(const std::string& database, const std::string& charset);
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

    // When set, a record the server refuses goes here, from the sending thread, and the load goes
    // on; otherwise the refusal is raised by the next call.
    TRefusedEvent OnRefused;
    // Where the load's warnings go; none is told when it is not set.
    TWarningEvent OnWarning;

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
    const std::string& UncertainRows() const;

    std::int64_t Loaded() const;
    // The time spent waiting for the password to be typed.
    std::chrono::steady_clock::duration PromptTime() const;
    std::int64_t Refused() const;

private:
    std::unique_ptr<TLoadRun> FRun;
};
