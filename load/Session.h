#pragma once

#include <mysql.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "RefusalSplitter.h"
#include "platform/Prompt.h"
#include "quenlo/load/Connection.h"
#include "quenlo/load/ServerLoad.h"

// The load's connection to the server: the client library's options, the password and its
// copies, the session the load needs and its checks, the server's errors as messages, and the
// cut from another thread.
class TSession {
public:
    using TResult = std::unique_ptr<MYSQL_RES, void (*)(MYSQL_RES*)>;

    // onWarning is the owner's, read when a warning comes.
    TSession(const TConnection& connection, const TServerLoad::TWarningEvent& onWarning);
    ~TSession();
    TSession(const TSession&) = delete;
    TSession& operator=(const TSession&) = delete;

    // Connects with the session the plain script's multi-row form asks for: strict on every
    // engine, backslash escapes read as escapes, charset for the bytes, whatever the option files
    // say; refuses when the server will not have it so. The password's copies are overwritten
    // once connected.
    void Connect(const std::string& database, const std::string& charset);

    // Runs a statement; raises with the server's error when it fails.
    void Query(const std::string& statement);
    // The rows the last statement gave, freed at the end of their scope.
    TResult Result();
    // text as a string literal of the session's character set, apostrophes included.
    std::string Quote(const std::string& text);
    [[noreturn]] void Fail(const std::string& what) const;
    // The same for an error whose number is code, as a statement's own error says it.
    [[noreturn]] void Fail(const std::string& what, unsigned code) const;
    TServerError LastError() const;

    MYSQL* Handle() const { return FMysql; }
    std::size_t MaxPacket() const { return FMaxPacket; }
    // The time spent waiting for the password to be typed.
    std::chrono::steady_clock::duration PromptTime() const { return FPromptTime; }

    // From now on a cut leaves the statement under way, the commit, to end.
    void StartCommit();
    // From any thread: ends the password prompt, or the statement under way, at once.
    void Cut() noexcept;
    // Closes prepared (when there is one) and the connection, which rolls back what was not
    // committed.
    void End(MYSQL_STMT* prepared) noexcept;

private:
    void SetOptions(const std::string& charset);
    void AskPassword(std::string& password);
    void ForgetLibraryPasswords() noexcept;
    void WarnUnusedPort();
    void SetSession(const std::string& charset);
    void CheckCharset(const std::string& charset);

    TConnection FConnection;
    const TServerLoad::TWarningEvent& FOnWarning;
    MYSQL* FMysql = nullptr;
    std::mutex FCancelLock; // FMysql's end, the commit and the prompt against Cut()
    bool FCommitting = false;
    bool FCancelled = false;
    TPasswordPrompt* FPrompt = nullptr; // woken by Cut() while the password is asked for
    std::chrono::steady_clock::duration FPromptTime{};
    std::size_t FMaxPacket = 0;
};
