#include "Session.h"

#include <errmsg.h>
#include <ma_pvio.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "quenlo/Names.h"
#include "quenlo/QuenloError.h"
#include "quenlo/load/Secret.h"

using namespace quenlo;

namespace {

// The multi-row script's session: strict on every engine (as --extended-insert scripts set it),
// and a backslash read as an escape, which is how the values are written.
constexpr const char* kSession =
    "SET SESSION sql_mode = REPLACE(IF(FIND_IN_SET('STRICT_TRANS_TABLES', @@SQL_MODE) > 0, "
    "CONCAT(@@SQL_MODE, ',STRICT_ALL_TABLES'), @@SQL_MODE), 'NO_BACKSLASH_ESCAPES', '')";

const char* OrNull(const std::string& text) {
    return text.empty() ? nullptr : text.c_str();
}

// Character set names as the client library or the server may spell them: utf8 is utf8mb3.
bool SameCharset(std::string_view name, std::string_view other) {
    auto canonical = [](std::string_view text) {
        std::string lower(text);
        std::transform(lower.begin(), lower.end(), lower.begin(), LowerAscii);
        return lower == "utf8" ? std::string("utf8mb3") : lower;
    };
    return canonical(name) == canonical(other);
}

} // namespace

TSession::TSession(const TConnection& connection, const TServerLoad::TWarningEvent& onWarning)
    : FConnection(connection), FOnWarning(onWarning) {}

TSession::~TSession() {
    End(nullptr);
    // A session that never connected still holds the password it was given.
    if (FConnection.Password) {
        Forget(*FConnection.Password);
    }
    Forget(FConnection.EnvironmentPassword);
}

void TSession::End(MYSQL_STMT* prepared) noexcept {
    const std::lock_guard lock(FCancelLock);
    if (prepared != nullptr) {
        mysql_stmt_close(prepared);
    }
    if (FMysql != nullptr) {
        // Without a COMMIT the server rolls the transaction back.
        mysql_close(FMysql);
        FMysql = nullptr;
    }
}

TSession::TResult TSession::Result() {
    return TResult(mysql_store_result(FMysql), mysql_free_result);
}

std::string TSession::Quote(const std::string& text) {
    std::string out(text.size() * 2 + 1, '\0');
    out.resize(mysql_real_escape_string(FMysql, out.data(), text.data(),
                                        static_cast<unsigned long>(text.size())));
    return "'" + out + "'";
}

void TSession::StartCommit() {
    const std::lock_guard lock(FCancelLock);
    FCommitting = true;
}

void TSession::Connect(const std::string& database, const std::string& charset) {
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
        throw EServerFailure("Cannot connect to the server: " + why, mysql_errno(FMysql));
    }
    WarnUnusedPort();
    SetSession(charset);
    Query("SELECT @@max_allowed_packet");
    const TResult result = Result();
    MYSQL_ROW row = result ? mysql_fetch_row(result.get()) : nullptr;
    FMaxPacket = row != nullptr && row[0] != nullptr ? std::stoul(row[0]) : 1 << 20;
}

// The client library keeps the password it was given, for reconnecting, which a load never does.
void TSession::ForgetLibraryPasswords() noexcept {
    for (char* kept : {FMysql->passwd, FMysql->options.password}) {
        if (kept != nullptr) {
            ForgetBytes(kept, std::strlen(kept));
        }
    }
}

// Reads a password from the terminal without showing it, into password (not returned: a moved
// string leaves its bytes behind). A stop (Cancel()) ends the wait at once, with the terminal as
// it was.
void TSession::AskPassword(std::string& password) {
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
void TSession::SetOptions(const std::string& charset) {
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
void TSession::WarnUnusedPort() {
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
void TSession::SetSession(const std::string& charset) {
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
void TSession::CheckCharset(const std::string& charset) {
    // collation_connection is always one of character_set_connection's.
    Query("SELECT @@character_set_client, @@character_set_connection, @@character_set_results");
    const TResult result = Result();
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

void TSession::Query(const std::string& statement) {
    if (mysql_real_query(FMysql, statement.data(), static_cast<unsigned long>(statement.size())) !=
        0) {
        Fail(mysql_error(FMysql));
    }
}

void TSession::Fail(const std::string& what) const {
    Fail(what, mysql_errno(FMysql));
}

void TSession::Fail(const std::string& what, unsigned code) const {
    throw EServerFailure("The server failed: " + what + " (error " +
                             std::to_string(mysql_errno(FMysql)) + ")",
                         code);
}

TServerError TSession::LastError() const {
    return {mysql_errno(FMysql), mysql_error(FMysql)};
}

void TSession::Cut() noexcept {
    const std::lock_guard lock(FCancelLock);
    FCancelled = true;
    if (FPrompt != nullptr) {
        FPrompt->Wake();
    }
    if (FMysql != nullptr && !FCommitting) {
        mariadb_cancel(FMysql);
    }
}
