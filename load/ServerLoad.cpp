#include "LoadRun.h"

#include <mysql.h>
#include <mysqld_error.h>

#include <algorithm>
#include <chrono>
#include <span>

#include "RefusalSplitter.h"
#include "TableFacts.h"
#include "quenlo/Names.h"
#include "quenlo/ScriptNames.h"

using namespace quenlo;

namespace {

// How long a stop waits for the row under way into a table that cannot roll back.
constexpr std::chrono::seconds kRowGrace{5};

// Errors that are no record's fault: splitting the statement would not find one, and the
// transaction may be gone.
bool IsLoadFailure(unsigned code) {
    static constexpr unsigned kFailures[] = {ER_DISK_FULL,           ER_SERVER_SHUTDOWN,
                                             ER_OUTOFMEMORY,         ER_OUT_OF_RESOURCES,
                                             ER_RECORD_FILE_FULL,    ER_DBACCESS_DENIED_ERROR,
                                             ER_ACCESS_DENIED_ERROR, ER_TABLEACCESS_DENIED_ERROR,
                                             ER_NO_SUCH_TABLE,       ER_LOCK_WAIT_TIMEOUT,
                                             ER_LOCK_DEADLOCK,       ER_OPTION_PREVENTS_STATEMENT,
                                             ER_QUERY_INTERRUPTED,   ER_NET_PACKET_TOO_LARGE,
                                             ER_CONNECTION_KILLED};
    // 2000 and on are the client library's own: a lost connection, a timeout.
    return code >= 2000 ||
           std::find(std::begin(kFailures), std::end(kFailures), code) != std::end(kFailures);
}

// The server's words for one row, without " at row N", which counts rows of the statement.
std::string RowReason(std::string message) {
    const std::size_t at = message.rfind(" at row ");
    if (at != std::string::npos &&
        message.find_first_not_of("0123456789", at + 8) == std::string::npos) {
        message.resize(at);
    }
    return message;
}

} // namespace

TLoadRun::TLoadRun(const TConnection& connection, std::string exportName,
                   const TRefusedEvent& onRefused, const TWarningEvent& onWarning)
    : FSession(connection, onWarning), FExportName(std::move(exportName)), FOnRefused(onRefused) {}

TLoadRun::~TLoadRun() {
    StopSending();
    FSession.End(FPrepared);
}

void TLoadRun::RunBeforeRows(const std::string& statement) {
    FSession.Query(statement);
}

bool TLoadRun::HasTable(const std::string& table) {
    return ::HasTable(FSession, table);
}

std::vector<std::string> TLoadRun::PrepareTable(const std::string& table,
                                                bool allowNonTransactional) {
    TTableFacts facts = ReadTableFacts(FSession, table, allowNonTransactional);
    FOneByOne = !facts.CanRollBack || facts.HasTriggers;
    FAutoIncrement = std::move(facts.AutoIncrement);
    return std::move(facts.Columns);
}

void TLoadRun::Begin() {
    // Into a table that cannot roll back each row is kept as it goes in, as the plain script's
    // are, whatever an option file made of autocommit: a row either stays, counted, or was
    // refused.
    FSession.Query(FOneByOne ? "SET SESSION autocommit = 1" : "START TRANSACTION");
    FBegun = true;
    FSender.Start([this] { SendLoop(); });
}

std::size_t TLoadRun::StatementLimit(std::size_t wanted) const {
    // The converter's statements end with ";\r\n", which is not sent.
    return std::max<std::size_t>(1, std::min(wanted, FSession.MaxPacket() + 1));
}

// The server takes a packet shorter than max_allowed_packet: a command byte and the statement.
bool TLoadRun::FitsPacket(std::size_t statement) const {
    return statement + 1 < FSession.MaxPacket();
}

void TLoadRun::Keep(const TStatementRows& rows, TBatch& batch) {
    batch.Text.assign(rows.Text);
    batch.RowStarts.assign(rows.RowStarts.begin(), rows.RowStarts.end());
    batch.FirstLines.assign(rows.FirstLines.begin(), rows.FirstLines.end());
    batch.RecordNumbers.assign(rows.RecordNumbers.begin(), rows.RecordNumbers.end());
    batch.RecordTexts.assign(rows.RecordTexts.begin(), rows.RecordTexts.end());
    batch.NameSpans.assign(rows.NameSpans.begin(), rows.NameSpans.end());
    batch.ValueSpans.assign(rows.ValueSpans.begin(), rows.ValueSpans.end());
    // A bulk execution refused part-way leaves the rows before the refused one in a table that
    // cannot roll back, without saying how many.
    batch.UseBulk = !FOneByOne && Bulk(rows, batch);
}

// Whether the batch can go by bulk execution. Into a table with an AUTO_INCREMENT column only
// when every row gives its number: the server hands out its numbers to bulk executions in other
// steps than to a multi-row INSERT, which leaves gaps where the script's rows have none.
bool TLoadRun::Bulk(const TStatementRows& rows, TBatch& batch) const {
    // PacketBytes() is at least the bulk execution's packet, command byte included, which the
    // server takes when shorter than max_allowed_packet.
    if (!batch.Bulk.Take(rows) || batch.Bulk.PacketBytes() >= FSession.MaxPacket()) {
        return false;
    }
    if (FAutoIncrement.empty()) {
        return true;
    }
    for (std::size_t i = 0; i < rows.Columns.size(); ++i) {
        if (SameColumn(rows.Columns[i], FAutoIncrement, FCharset)) {
            return batch.Bulk.AllNumbered(i);
        }
    }
    return false;
}

void TLoadRun::Send(const TStatementRows& rows) {
    Keep(rows, FNext);
    std::unique_lock lock(FSender.Mutex);
    FSender.Changed.wait(lock, [this] { return !FHasWork; });
    if (FFailure) {
        std::rethrow_exception(FFailure);
    }
    std::swap(FNext, FSending);
    FHasWork = true;
    FSender.Changed.notify_all();
}

void TLoadRun::Drain() {
    std::unique_lock lock(FSender.Mutex);
    FSender.Changed.wait(lock, [this] { return !FHasWork; });
    if (FFailure) {
        std::rethrow_exception(FFailure);
    }
}

// The sending thread: each statement in turn, until one fails or the load ends.
void TLoadRun::SendLoop() {
    std::unique_lock lock(FSender.Mutex);
    for (;;) {
        if (!FSender.WaitOrStop(lock, [this] { return FHasWork; })) {
            return;
        }
        if (!FFailure) {
            lock.unlock();
            try {
                Load(FSending);
            } catch (...) {
                lock.lock();
                FFailure = std::current_exception();
                lock.unlock();
            }
            lock.lock();
        }
        FHasWork = false;
        FSender.Changed.notify_all();
    }
}

void TLoadRun::StopSending() noexcept {
    {
        std::unique_lock lock(FSender.Mutex);
        if (FHasWork && FOneByOne) {
            FStopAsked = true;
            AwaitRow(lock);
        } else if (FHasWork) {
            // A load given up: the statement under way need not end first.
            FSession.Cut();
        }
    }
    FSender.Stop();
}

void TLoadRun::Load(TBatch& batch) {
    TServerError error{0, ""};
    if (FOneByOne) {
        LoadOneByOne(batch);
        return;
    }
    const std::size_t length = SentStatement(batch.Text).size();
    if (!FitsPacket(length)) {
        // A record alone may fit in the plain form.
        if (batch.Rows() > 1 || !RunRows(batch, 0, 1, error)) {
            Split(batch, 0, batch.Rows(), error);
        }
        return;
    }
    if (batch.UseBulk ? RunBulk(batch, error)
                      : mysql_real_query(FSession.Handle(), batch.Text.data(),
                                         static_cast<unsigned long>(length)) == 0) {
        FLoaded += static_cast<std::int64_t>(batch.Rows());
        return;
    }
    if (!batch.UseBulk) {
        error = FSession.LastError();
    }
    if (IsLoadFailure(error.Code)) {
        FSession.Fail(error.Message, error.Code);
    }
    Split(batch, 0, batch.Rows(), error);
}

// A statement a record, as the plain script's: one the server refuses left nothing behind, and
// none is sent again. A stop lets the row under way end, so that the rows kept are known.
void TLoadRun::LoadOneByOne(const TBatch& batch) {
    for (std::size_t row = 0; row < batch.Rows(); ++row) {
        if (FStopAsked) {
            throw EQuenloError("the load was stopped");
        }
        TServerError error{0, ""};
        if (!RunRows(batch, row, row + 1, error)) {
            Refuse(batch, row, RefusalReason(error));
        }
    }
}

// One bulk execution of the batch's rows; false, with the server's error, when it refuses them.
bool TLoadRun::RunBulk(TBatch& batch, TServerError& error) {
    const std::string& insert = batch.Bulk.Insert();
    if (FPrepared == nullptr || FPreparedInsert != insert) {
        if (FPrepared != nullptr) {
            mysql_stmt_close(FPrepared);
        }
        FPreparedInsert.clear();
        FPrepared = mysql_stmt_init(FSession.Handle());
        if (FPrepared == nullptr) {
            FSession.Fail(mysql_error(FSession.Handle()));
        }
        if (mysql_stmt_prepare(FPrepared, insert.data(),
                               static_cast<unsigned long>(insert.size())) != 0) {
            error = {mysql_stmt_errno(FPrepared), mysql_stmt_error(FPrepared)};
            return false;
        }
        FPreparedInsert = insert;
    }
    auto rows = static_cast<unsigned int>(batch.Bulk.Rows());
    if (mysql_stmt_attr_set(FPrepared, STMT_ATTR_ARRAY_SIZE, &rows) != 0 ||
        mysql_stmt_bind_param(FPrepared, batch.Bulk.Binds().data()) != 0 ||
        mysql_stmt_execute(FPrepared) != 0) {
        error = {mysql_stmt_errno(FPrepared), mysql_stmt_error(FPrepared)};
        return false;
    }
    return true;
}

// Runs the rows from first to last alone: false, with the server's error, when it refuses them.
bool TLoadRun::RunRows(const TBatch& batch, std::size_t first, std::size_t last,
                       TServerError& error) {
    std::string statement = RowsStatement(batch.Text, batch.RowStarts, first, last);
    if (!FitsPacket(statement.size()) && last - first == 1) {
        const std::size_t width = batch.NameSpans.size();
        statement = PlainRowInsert(batch.Text, batch.NameSpans,
                                   std::span(batch.ValueSpans).subspan(first * width, width));
    }
    if (!FitsPacket(statement.size())) {
        error = {0, ""};
        return false;
    }
    if (mysql_real_query(FSession.Handle(), statement.data(),
                         static_cast<unsigned long>(statement.size())) == 0) {
        FLoaded += static_cast<std::int64_t>(last - first);
        return true;
    }
    error = FSession.LastError();
    if (IsLoadFailure(error.Code)) {
        if (FOneByOne && error.Code >= 2000) {
            // The server may have kept the row before its answer was lost.
            FUncertainRows =
                "the row of " +
                RecordPlace(FExportName, batch.FirstLines[first], batch.RecordNumbers[first]) +
                ", whose answer was lost";
        }
        FSession.Fail(error.Message, error.Code);
    }
    return false;
}

void TLoadRun::Split(const TBatch& batch, std::size_t first, std::size_t last, TServerError error) {
    SplitRefused(
        first, last, std::move(error),
        [this, &batch](std::size_t from, std::size_t to, TServerError& refusal) {
            return RunRows(batch, from, to, refusal);
        },
        [this, &batch](std::size_t row, const TServerError& refusal) {
            Refuse(batch, row, RefusalReason(refusal));
        });
}

std::string TLoadRun::RefusalReason(const TServerError& error) const {
    return error.Code == 0 ? "the record makes a statement larger than the server's "
                             "max_allowed_packet of " +
                                 std::to_string(FSession.MaxPacket()) + " bytes"
                           : RowReason(error.Message);
}

void TLoadRun::Refuse(const TBatch& batch, std::size_t row, const std::string& reason) {
    const std::string message =
        RecordPlace(FExportName, batch.FirstLines[row], batch.RecordNumbers[row]) + ": " + reason;
    if (!FOnRefused) {
        throw ERefusedRecord(message, batch.FirstLines[row], batch.RecordNumbers[row], reason);
    }
    ++FRefused;
    TRejectedRecord record;
    record.FirstLine = batch.FirstLines[row];
    record.Line = record.FirstLine;
    record.Record = batch.RecordNumbers[row];
    record.Reason = reason;
    record.Text = row < batch.RecordTexts.size() ? std::string_view(batch.RecordTexts[row]) : "";
    FOnRefused(record, message);
}

void TLoadRun::Commit() {
    Drain();
    StopSending();
    FSession.StartCommit();
    // Each row was kept as it went in.
    if (FOneByOne) {
        return;
    }
    if (mysql_commit(FSession.Handle()) != 0) {
        // The client library's own errors: the answer never came, so the COMMIT may have been
        // carried out.
        if (mysql_errno(FSession.Handle()) >= 2000) {
            throw ECommitUnknown(
                std::string(mysql_error(FSession.Handle())) + " (error " +
                std::to_string(mysql_errno(FSession.Handle())) +
                ") after COMMIT was sent: whether the rows were loaded is unknown. The load's "
                "rows are all in the table or none is: look for the export's last record there "
                "before loading it again");
        }
        FSession.Fail(mysql_error(FSession.Handle()));
    }
}

std::optional<std::int64_t> TLoadRun::RowsKept() noexcept {
    StopSending();
    return FOneByOne && FBegun ? std::optional(FLoaded) : std::nullopt;
}

void TLoadRun::Cancel() noexcept {
    if (!FOneByOne) {
        FSession.Cut();
        return;
    }
    FStopAsked = true;
    std::unique_lock lock(FSender.Mutex);
    AwaitRow(lock);
}

// Where each row stays as it goes in, the row under way is given a while to end, so that the rows
// kept are known; one that takes longer (waiting for a lock, say) is cut, and told as uncertain.
void TLoadRun::AwaitRow(std::unique_lock<std::mutex>& lock) noexcept {
    if (!FSender.Changed.wait_for(lock, kRowGrace, [this] { return !FHasWork; })) {
        FSession.Cut();
    }
}

std::string RecordPlace(std::string_view exportName, std::int64_t line, std::int64_t record) {
    return Visible(exportName) + ", line " + std::to_string(line) + " (record " +
           std::to_string(record) + ")";
}

TServerLoad::TServerLoad(const TConnection& connection, std::string exportName)
    : FRun(std::make_unique<TLoadRun>(connection, std::move(exportName), OnRefused, OnWarning)) {}

TServerLoad::~TServerLoad() = default;

void TServerLoad::Connect(const std::string& database, const std::string& charset) {
    FRun->Connect(database, charset);
}

void TServerLoad::RunBeforeRows(const std::string& statement) {
    FRun->RunBeforeRows(statement);
}

bool TServerLoad::HasTable(const std::string& table) {
    return FRun->HasTable(table);
}

std::vector<std::string> TServerLoad::PrepareTable(const std::string& table,
                                                   bool allowNonTransactional) {
    return FRun->PrepareTable(table, allowNonTransactional);
}

void TServerLoad::Begin() {
    FRun->Begin();
}

std::size_t TServerLoad::StatementLimit(std::size_t wanted) const {
    return FRun->StatementLimit(wanted);
}

void TServerLoad::Send(const TStatementRows& rows) {
    FRun->Send(rows);
}

void TServerLoad::Drain() {
    FRun->Drain();
}

void TServerLoad::Commit() {
    FRun->Commit();
}

void TServerLoad::Cancel() noexcept {
    FRun->Cancel();
}

std::optional<std::int64_t> TServerLoad::RowsKept() noexcept {
    return FRun->RowsKept();
}

const std::string& TServerLoad::UncertainRows() const {
    return FRun->UncertainRows();
}

std::int64_t TServerLoad::Loaded() const {
    return FRun->Loaded();
}

std::chrono::steady_clock::duration TServerLoad::PromptTime() const {
    return FRun->PromptTime();
}

std::int64_t TServerLoad::Refused() const {
    return FRun->Refused();
}
