#include "LoadRun.h"

#include <errmsg.h>
#include <ma_pvio.h>
#include <mysql.h>
#include <mysqld_error.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "RefusalSplitter.h"
#include "platform/Prompt.h"
#include "quenlo/Names.h"
#include "quenlo/load/Secret.h"

using namespace quenlo;

namespace {

// The multi-row script's session: strict on every engine (as --extended-insert scripts set it),
// and a backslash read as an escape, which is how the values are written.
constexpr const char* kSession =
    "SET SESSION sql_mode = REPLACE(IF(FIND_IN_SET('STRICT_TRANS_TABLES', @@SQL_MODE) > 0, "
    "CONCAT(@@SQL_MODE, ',STRICT_ALL_TABLES'), @@SQL_MODE), 'NO_BACKSLASH_ESCAPES', '')";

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

std::string_view WithoutBackticks(std::string_view name) {
    if (name.size() >= 2 && name.front() == '`' && name.back() == '`') {
        return name.substr(1, name.size() - 2);
    }
    return name;
}

// Column names the same but for the letter case of ASCII letters; the column's name as the export
// spells it may be in backticks.
bool SameAsciiName(std::string_view name, std::string_view other) {
    name = WithoutBackticks(name);
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return name.size() == other.size() &&
           std::equal(name.begin(), name.end(), other.begin(),
                      [&lower](char a, char b) { return lower(a) == lower(b); });
}

const char* OrNull(const std::string& text) {
    return text.empty() ? nullptr : text.c_str();
}

// "db.table", "`my db`.books" or "books" as its database (or empty) and table.
std::pair<std::string, std::string> SplitTableName(std::string_view name) {
    std::size_t dot = std::string_view::npos;
    bool quoted = false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '`') {
            quoted = !quoted;
        } else if (name[i] == '.' && !quoted) {
            dot = i;
            break;
        }
    }
    auto bare = [](std::string_view part) { return std::string(WithoutBackticks(Trim(part))); };
    if (dot == std::string_view::npos) {
        return {"", bare(name)};
    }
    return {bare(name.substr(0, dot)), bare(name.substr(dot + 1))};
}

// Character set names as the client library or the server may spell them: utf8 is utf8mb3.
bool SameCharset(std::string_view name, std::string_view other) {
    auto canonical = [](std::string_view text) {
        std::string lower(text);
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
        return lower == "utf8" ? std::string("utf8mb3") : lower;
    };
    return canonical(name) == canonical(other);
}

} // namespace

TLoadRun::TLoadRun(const TConnection& connection, std::string exportName,
                   const TRefusedEvent& onRefused, const TWarningEvent& onWarning)
    : FConnection(connection), FExportName(std::move(exportName)), FOnRefused(onRefused),
      FOnWarning(onWarning) {}

TLoadRun::~TLoadRun() {
    StopSending();
    const std::lock_guard lock(FCancelLock);
    if (FPrepared != nullptr) {
        mysql_stmt_close(FPrepared);
    }
    if (FMysql != nullptr) {
        // Without a COMMIT the server rolls the transaction back.
        mysql_close(FMysql);
        FMysql = nullptr;
    }
}

void TLoadRun::Connect(const std::string& database, const std::string& charset) {
    {
        const std::lock_guard lock(FCancelLock);
        FMysql = mysql_init(nullptr);
    }
    if (FMysql == nullptr) {
        throw EQuenloError("Cannot connect to the server: out of memory");
    }
    // The password, from the command line, the prompt or an option file, is in this process's
    // memory from here on: a core file must not take it, nor may another user's debugger.
    KeepMemoryPrivate();
    bool connected = false;
    {
        const TScrubFreedHeap scrub;
        SetOptions(charset);
        std::string password;
        if (FConnection.Password) {
            password = *FConnection.Password;
            Forget(*FConnection.Password);
        } else if (FConnection.PromptPassword) {
            const auto asked = std::chrono::steady_clock::now();
            AskPassword(password);
            FPromptTime = std::chrono::steady_clock::now() - asked;
        }
        const bool givenPassword = FConnection.Password || FConnection.PromptPassword;
        connected = mysql_real_connect(FMysql, OrNull(FConnection.Host), OrNull(FConnection.User),
                                       givenPassword ? password.c_str() : nullptr, OrNull(database),
                                       FConnection.Port, OrNull(FConnection.Socket), 0) != nullptr;
        Forget(password);
        Forget(FConnection.EnvironmentPassword);
        ForgetLibraryPasswords();
    }
    // What the prompt and the client library left on the stack below this frame.
    ForgetStack();
    ForgetRegisters();
    if (!connected) {
        std::string why = mysql_error(FMysql);
        if (mysql_errno(FMysql) == CR_CONNECTION_ERROR && FConnection.Port != 0) {
            why += " (the port is not used for the socket: --protocol=TCP uses it)";
        }
        throw EQuenloError("Cannot connect to the server: " + why);
    }
    WarnUnusedPort();
    SetSession(charset);
    Query("SELECT @@max_allowed_packet");
    std::unique_ptr<MYSQL_RES, void (*)(MYSQL_RES*)> result(mysql_store_result(FMysql),
                                                            mysql_free_result);
    MYSQL_ROW row = result ? mysql_fetch_row(result.get()) : nullptr;
    FMaxPacket = row != nullptr && row[0] != nullptr ? std::stoul(row[0]) : 1 << 20;
}

// The client library keeps the password it was given, for reconnecting, which a load never does.
void TLoadRun::ForgetLibraryPasswords() noexcept {
    for (char* kept : {FMysql->passwd, FMysql->options.password}) {
        if (kept != nullptr) {
            ForgetBytes(kept, std::strlen(kept));
        }
    }
}

// Reads a password from the terminal without showing it, into password (not returned: a moved
// string leaves its bytes behind). A stop (Cancel()) ends the wait at once, with the terminal as
// it was.
void TLoadRun::AskPassword(std::string& password) {
    TPasswordPrompt prompt;
    {
        const std::lock_guard lock(FCancelLock);
        if (FCancelled) {
            throw EQuenloError("stopped before the password was asked for");
        }
        FPrompt = &prompt;
    }
    bool answered = false;
    try {
        answered = prompt.Ask("Enter password: ", password);
    } catch (...) {
        const std::lock_guard lock(FCancelLock);
        FPrompt = nullptr;
        throw;
    }
    {
        const std::lock_guard lock(FCancelLock);
        FPrompt = nullptr;
    }
    if (!answered) {
        Forget(password);
        throw EQuenloError("stopped at the password prompt");
    }
}

// The client library's options before it connects: the option files, no local files, the
// character set, the protocol, TLS.
void TLoadRun::SetOptions(const std::string& charset) {
    if (!FConnection.DefaultsFile.empty()) {
        mysql_optionsv(FMysql, MYSQL_READ_DEFAULT_FILE, FConnection.DefaultsFile.c_str());
    }
    if (FConnection.ReadOptionFiles || !FConnection.DefaultsFile.empty()) {
        mysql_optionsv(FMysql, MYSQL_READ_DEFAULT_GROUP, "client");
    }
    // Below the command line and the option files, as the mysql client takes it.
    if (!FConnection.EnvironmentPassword.empty()) {
        mysql_optionsv(FMysql, MARIADB_OPT_PASSWORD, FConnection.EnvironmentPassword.c_str());
    }
    const unsigned noLocalFiles = 0;
    mysql_optionsv(FMysql, MYSQL_OPT_LOCAL_INFILE, &noLocalFiles);
    mysql_optionsv(FMysql, MYSQL_SET_CHARSET_NAME, charset.c_str());
    const unsigned long largestPacket = 1UL << 30;
    mysql_optionsv(FMysql, MYSQL_OPT_MAX_ALLOWED_PACKET, &largestPacket);
    if (FConnection.Protocol != TConnection::TProtocol::Default) {
        const unsigned protocol = FConnection.Protocol == TConnection::TProtocol::Tcp
                                      ? MYSQL_PROTOCOL_TCP
                                      : MYSQL_PROTOCOL_SOCKET;
        mysql_optionsv(FMysql, MYSQL_OPT_PROTOCOL, &protocol);
    }
    if (FConnection.WantsTls()) {
        for (auto [option, value] : {std::pair{MYSQL_OPT_SSL_CA, &FConnection.SslCa},
                                     std::pair{MYSQL_OPT_SSL_CAPATH, &FConnection.SslCaPath},
                                     std::pair{MYSQL_OPT_SSL_CERT, &FConnection.SslCert},
                                     std::pair{MYSQL_OPT_SSL_KEY, &FConnection.SslKey}}) {
            if (!value->empty()) {
                mysql_optionsv(FMysql, option, value->c_str());
            }
        }
        const my_bool yes = 1;
        mysql_optionsv(FMysql, MYSQL_OPT_SSL_ENFORCE, &yes);
        mysql_optionsv(FMysql, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &yes);
    }
}

// A port given for a server reached over its socket is not used: the user is told.
void TLoadRun::WarnUnusedPort() {
    unsigned type = PVIO_TYPE_SOCKET;
    if (FConnection.Port != 0 && FConnection.Protocol == TConnection::TProtocol::Default &&
        mariadb_get_infov(FMysql, MARIADB_CONNECTION_PVIO_TYPE, &type) == 0 &&
        type == PVIO_TYPE_UNIXSOCKET && FOnWarning) {
        FOnWarning("warning: the port " + std::to_string(FConnection.Port) +
                   " was not used: the host " +
                   (FConnection.Host.empty() ? std::string("(none given)")
                                             : "'" + Visible(FConnection.Host) + "'") +
                   " means the server's socket; --protocol=TCP uses the port");
    }
}

// The session as the load needs it, whatever the option files made of it while connecting (their
// default-character-set, an init-command): the server's own defaults, the export's character set
// and the multi-row script's sql_mode, checked before the first row.
void TLoadRun::SetSession(const std::string& charset) {
    // A new session would be the option files' again, and outside the transaction.
    const my_bool no = 0;
    mysql_optionsv(FMysql, MYSQL_OPT_RECONNECT, &no);
    const unsigned noLocalFiles = 0;
    mysql_optionsv(FMysql, MYSQL_OPT_LOCAL_INFILE, &noLocalFiles);
    // A server too old to reset a session is taken only when no option file was read.
    const bool readsOptionFiles = FConnection.ReadOptionFiles || !FConnection.DefaultsFile.empty();
    if (mysql_reset_connection(FMysql) != 0 && readsOptionFiles) {
        throw EQuenloError(std::string("The server cannot put the session back to its defaults, "
                                       "which an option file's init-command may have changed: ") +
                           mysql_error(FMysql));
    }
    if (mysql_set_server_option(FMysql, MYSQL_OPTION_MULTI_STATEMENTS_OFF) != 0) {
        Fail(mysql_error(FMysql));
    }
    if (mysql_set_character_set(FMysql, charset.c_str()) != 0) {
        throw EQuenloError("The server would not read the export's bytes as " + charset + ": " +
                           mysql_error(FMysql));
    }
    Query(kSession);
    if ((FMysql->server_status & SERVER_STATUS_NO_BACKSLASH_ESCAPES) != 0) {
        throw EQuenloError("The server reads backslashes as plain bytes (NO_BACKSLASH_ESCAPES) "
                           "and would not take it off the session");
    }
    CheckCharset(charset);
}

// Refuses to load unless the server reads the statements, and the client library escapes names,
// in the export's character set.
void TLoadRun::CheckCharset(const std::string& charset) {
    // collation_connection is always one of character_set_connection's.
    Query("SELECT @@character_set_client, @@character_set_connection, @@character_set_results");
    std::unique_ptr<MYSQL_RES, void (*)(MYSQL_RES*)> result(mysql_store_result(FMysql),
                                                            mysql_free_result);
    MYSQL_ROW row = result ? mysql_fetch_row(result.get()) : nullptr;
    static constexpr const char* kNames[] = {"character_set_client", "character_set_connection",
                                             "character_set_results"};
    for (unsigned i = 0; i < std::size(kNames); ++i) {
        const char* value = row != nullptr && row[i] != nullptr ? row[i] : "NULL";
        if (!SameCharset(value, charset)) {
            throw EQuenloError(std::string("The session's ") + kNames[i] + " is " + Visible(value) +
                               ", not " + charset + " as the export needs: nothing was sent");
        }
    }
    const char* client = mysql_character_set_name(FMysql);
    if (client == nullptr || !SameCharset(client, charset)) {
        throw EQuenloError("The client library escapes in " +
                           Visible(client == nullptr ? "no character set" : client) + ", not " +
                           charset + " as the export needs: nothing was sent");
    }
}

void TLoadRun::RunBeforeRows(const std::string& statement) {
    Query(statement);
}

// The WHERE clause that finds the table in an information_schema table by its schema and table
// columns (by default those of TABLES and COLUMNS as "t"), and whether it is in the session's
// database.
std::pair<std::string, bool> TLoadRun::TableWhere(const std::string& table,
                                                  const std::string& schemaColumn,
                                                  const std::string& tableColumn) {
    const auto [schema, name] = SplitTableName(table);
    auto quote = [this](const std::string& text) {
        std::string out(text.size() * 2 + 1, '\0');
        out.resize(mysql_real_escape_string(FMysql, out.data(), text.data(),
                                            static_cast<unsigned long>(text.size())));
        return "'" + out + "'";
    };
    const std::string schemaText = schema.empty() ? std::string("DATABASE()") : quote(schema);
    return {" WHERE " + schemaColumn + " = " + schemaText + " AND " + tableColumn + " = " +
                quote(name),
            schema.empty()};
}

bool TLoadRun::HasTable(const std::string& table) {
    Query("SELECT 1 FROM information_schema.TABLES t" + TableWhere(table).first);
    const std::unique_ptr<MYSQL_RES, void (*)(MYSQL_RES*)> found(mysql_store_result(FMysql),
                                                                 mysql_free_result);
    return found && mysql_fetch_row(found.get()) != nullptr;
}

std::vector<std::string> TLoadRun::PrepareTable(const std::string& table,
                                                bool allowNonTransactional) {
    const auto [where, inSessionDatabase] = TableWhere(table);
    const bool canRollBack = CheckEngine(table, inSessionDatabase, where, allowNonTransactional);
    const bool triggers =
        CheckTriggers(table, TableWhere(table, "EVENT_OBJECT_SCHEMA", "EVENT_OBJECT_TABLE").first,
                      allowNonTransactional);
    FOneByOne = !canRollBack || triggers;
    return ReadColumns(where);
}

// Refuses a table that is not there or cannot roll back (unless allowed), by what
// information_schema says of it; returns whether it can roll back.
bool TLoadRun::CheckEngine(const std::string& table, bool inSessionDatabase,
                           const std::string& where, bool allowNonTransactional) {
    Query("SELECT IFNULL(t.ENGINE, ''), IFNULL(e.TRANSACTIONS, 'NO') FROM "
          "information_schema.TABLES t LEFT JOIN information_schema.ENGINES e ON e.ENGINE = "
          "t.ENGINE" +
          where);
    std::unique_ptr<MYSQL_RES, void (*)(MYSQL_RES*)> found(mysql_store_result(FMysql),
                                                           mysql_free_result);
    MYSQL_ROW row = found ? mysql_fetch_row(found.get()) : nullptr;
    if (row == nullptr) {
        throw EQuenloError("Table '" + Visible(table) + "' doesn't exist" +
                           (inSessionDatabase ? " (is the database right? -d NAME says it)" : ""));
    }
    const std::string engine = row[0];
    if (std::string_view(row[1]) != "YES" && !allowNonTransactional) {
        throw EQuenloError("The table '" + Visible(table) + "' is " +
                           (engine.empty() ? std::string("a view") : engine) +
                           ", which cannot roll back: a failed load would leave the rows "
                           "before it. Give --allow-non-transactional to load it anyway");
    }
    return std::string_view(row[1]) == "YES";
}

// Refuses a table with triggers on INSERT (unless allowed): what they write elsewhere may not
// roll back, and a statement sent again to find a refused record would run them again. Returns
// whether it has any.
bool TLoadRun::CheckTriggers(const std::string& table, const std::string& where,
                             bool allowNonTransactional) {
    Query("SELECT TRIGGER_NAME FROM information_schema.TRIGGERS" + where +
          " AND EVENT_MANIPULATION = 'INSERT' ORDER BY ACTION_TIMING, ACTION_ORDER");
    std::unique_ptr<MYSQL_RES, void (*)(MYSQL_RES*)> found(mysql_store_result(FMysql),
                                                           mysql_free_result);
    std::string names;
    while (MYSQL_ROW trigger = found ? mysql_fetch_row(found.get()) : nullptr) {
        names += (names.empty() ? "" : ", ") +
                 Visible(std::string_view(trigger[0], mysql_fetch_lengths(found.get())[0]));
    }
    if (!names.empty() && !allowNonTransactional) {
        throw EQuenloError("The table '" + Visible(table) + "' has triggers on INSERT (" + names +
                           "), whose work may not roll back: a failed load could leave it, and "
                           "finding a refused record would run them again. Give "
                           "--allow-non-transactional to load it a record at a time, as the "
                           "plain script does");
    }
    return !names.empty();
}

// The table's columns, and which is its AUTO_INCREMENT one.
std::vector<std::string> TLoadRun::ReadColumns(const std::string& where) {
    Query(
        "SELECT t.COLUMN_NAME, t.EXTRA LIKE '%auto_increment%' FROM information_schema.COLUMNS t" +
        where);
    std::unique_ptr<MYSQL_RES, void (*)(MYSQL_RES*)> columns(mysql_store_result(FMysql),
                                                             mysql_free_result);
    std::vector<std::string> names;
    while (MYSQL_ROW column = columns ? mysql_fetch_row(columns.get()) : nullptr) {
        names.emplace_back(column[0], mysql_fetch_lengths(columns.get())[0]);
        if (std::string_view(column[1]) == "1") {
            FAutoIncrement = names.back();
        }
    }
    return names;
}

void TLoadRun::Begin() {
    // Into a table that cannot roll back each row is kept as it goes in, as the plain script's
    // are, whatever an option file made of autocommit: a row either stays, counted, or was
    // refused.
    Query(FOneByOne ? "SET SESSION autocommit = 1" : "START TRANSACTION");
    FBegun = true;
    FSender.Start([this] { SendLoop(); });
}

std::size_t TLoadRun::StatementLimit(std::size_t wanted) const {
    // The converter's statements end with ";\r\n", which is not sent.
    return std::max<std::size_t>(1, std::min(wanted, FMaxPacket + 1));
}

// The server takes a packet shorter than max_allowed_packet: a command byte and the statement.
bool TLoadRun::FitsPacket(std::size_t statement) const {
    return statement + 1 < FMaxPacket;
}

void TLoadRun::Query(const std::string& statement) {
    if (mysql_real_query(FMysql, statement.data(), static_cast<unsigned long>(statement.size())) !=
        0) {
        Fail(mysql_error(FMysql));
    }
}

void TLoadRun::Fail(const std::string& what) const {
    throw EQuenloError("The server failed: " + what + " (error " +
                       std::to_string(mysql_errno(FMysql)) + ")");
}

TServerError TLoadRun::LastError() const {
    return {mysql_errno(FMysql), mysql_error(FMysql)};
}

void TLoadRun::Keep(const TStatementRows& rows, TBatch& batch) {
    batch.Text.assign(rows.Text);
    batch.RowStarts.assign(rows.RowStarts.begin(), rows.RowStarts.end());
    batch.FirstLines.assign(rows.FirstLines.begin(), rows.FirstLines.end());
    batch.RecordNumbers.assign(rows.RecordNumbers.begin(), rows.RecordNumbers.end());
    batch.RecordTexts.assign(rows.RecordTexts.begin(), rows.RecordTexts.end());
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
    if (!batch.Bulk.Take(batch.Text, batch.RowStarts) || batch.Bulk.PacketBytes() >= FMaxPacket) {
        return false;
    }
    if (FAutoIncrement.empty()) {
        return true;
    }
    for (std::size_t i = 0; i < rows.Columns.size(); ++i) {
        if (SameAsciiName(rows.Columns[i], FAutoIncrement)) {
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
            CutConnection();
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
    // The statement without its ";\r\n".
    const std::size_t length = batch.Text.size() - 3;
    if (!FitsPacket(length)) {
        // A record alone may fit in the plain form.
        if (batch.Rows() > 1 || !RunRows(batch, 0, 1, error)) {
            Split(batch, 0, batch.Rows(), error);
        }
        return;
    }
    if (batch.UseBulk ? RunBulk(batch, error)
                      : mysql_real_query(FMysql, batch.Text.data(),
                                         static_cast<unsigned long>(length)) == 0) {
        FLoaded += static_cast<std::int64_t>(batch.Rows());
        return;
    }
    if (!batch.UseBulk) {
        error = LastError();
    }
    if (IsLoadFailure(error.Code)) {
        Fail(error.Message);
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
        FPrepared = mysql_stmt_init(FMysql);
        if (FPrepared == nullptr) {
            Fail(mysql_error(FMysql));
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
    const std::size_t end = last < batch.Rows() ? batch.RowStarts[last] : batch.Text.size();
    std::string statement(batch.Text, 0, batch.RowStarts[0]);
    // The last row's "),\r\n" or ");\r\n" ends at its ")".
    statement.append(batch.Text, batch.RowStarts[first], end - batch.RowStarts[first] - 3);
    if (!FitsPacket(statement.size()) && last - first == 1) {
        statement =
            PlainRowInsert(statement, std::string_view(statement).substr(batch.RowStarts[0]));
    }
    if (!FitsPacket(statement.size())) {
        error = {0, ""};
        return false;
    }
    if (mysql_real_query(FMysql, statement.data(), static_cast<unsigned long>(statement.size())) ==
        0) {
        FLoaded += static_cast<std::int64_t>(last - first);
        return true;
    }
    error = LastError();
    if (IsLoadFailure(error.Code)) {
        if (FOneByOne && error.Code >= 2000) {
            // The server may have kept the row before its answer was lost.
            FUncertainRows =
                "the row of " +
                RecordPlace(FExportName, batch.FirstLines[first], batch.RecordNumbers[first]) +
                ", whose answer was lost";
        }
        Fail(error.Message);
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
                                 std::to_string(FMaxPacket) + " bytes"
                           : RowReason(error.Message);
}

void TLoadRun::Refuse(const TBatch& batch, std::size_t row, const std::string& reason) {
    const std::string message =
        RecordPlace(FExportName, batch.FirstLines[row], batch.RecordNumbers[row]) + ": " + reason;
    if (!FOnRefused) {
        throw EQuenloError(message);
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
    {
        const std::lock_guard lock(FCancelLock);
        FCommitting = true;
    }
    // Each row was kept as it went in.
    if (FOneByOne) {
        return;
    }
    if (mysql_commit(FMysql) != 0) {
        // The client library's own errors: the answer never came, so the COMMIT may have been
        // carried out.
        if (mysql_errno(FMysql) >= 2000) {
            throw ECommitUnknown(
                std::string(mysql_error(FMysql)) + " (error " +
                std::to_string(mysql_errno(FMysql)) +
                ") after COMMIT was sent: whether the rows were loaded is unknown. The load's "
                "rows are all in the table or none is: look for the export's last record there "
                "before loading it again");
        }
        Fail(mysql_error(FMysql));
    }
}

std::optional<std::int64_t> TLoadRun::RowsKept() noexcept {
    StopSending();
    return FOneByOne && FBegun ? std::optional(FLoaded) : std::nullopt;
}

void TLoadRun::Cancel() noexcept {
    if (!FOneByOne) {
        CutConnection();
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
        CutConnection();
    }
}

void TLoadRun::CutConnection() noexcept {
    const std::lock_guard lock(FCancelLock);
    FCancelled = true;
    if (FPrompt != nullptr) {
        FPrompt->Wake();
    }
    if (FMysql != nullptr && !FCommitting) {
        mariadb_cancel(FMysql);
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
