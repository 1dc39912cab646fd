#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "quenlo/DQuenlo.h"
#include "quenlo/QuenloError.h"
#include "quenlo/load/Connection.h"

// What a load is asked to do.
struct TLoadJobRequest {
    // The password in it is copied where the load keeps it: the caller overwrites its own copy
    // once the job is made (Forget, Secret.h).
    TConnection Connection;
    std::string ExportFile; // a path, or kStandardInputName (Files.h)
    // How messages name the export; ExportFile when empty.
    std::string ExportName;
    // A character set's name, "" for none (the export read as utf8mb4, no conversion of names),
    // or nothing to tell it from the export's bytes.
    std::optional<std::string> Charset;
    std::string Database; // the session's, when not blank
    std::string Table;    // "table" or "db.table"
    // The table is made when it is not there, once the export has been read for its types.
    bool CreateTable = false;
    // A table that cannot roll back, or has triggers, is loaded a row at a time, each kept.
    bool AllowNonTransactional = false;
    // Where skipped records go; without one, the first record refused fails the load.
    std::optional<std::string> RejectsFile;
    std::optional<std::string> JoinSeparator;
    std::size_t MaxStatement = quenlo::TConvertSettings::kDefaultMaxStatement;
};

struct TLoadJobProgress {
    std::int64_t Position = 0; // lines read, as the converter's progress counts them
    std::int64_t Max = 0;      // its estimate of the lines less one, -1 for a pipe
    std::int64_t Records = 0;  // records read so far
};

// A record left out and copied to the rejects file: refused by the converter (a line that is not
// one assignment) or by the server.
struct TSkippedRecord {
    std::int64_t Line = 0; // the refused line, or the record's first for the server's refusal
    std::int64_t Record = 0;
    std::string Words;   // the converter's or the server's
    std::string Message; // "books.txt, line 12 (record 4): words"
    bool ByServer = false;
};

// A load that went to its end: all of it is in the table.
struct TLoadJobOutcome {
    std::int64_t Loaded = 0;
    std::int64_t Skipped = 0;
    // The time spent waiting for the password to be typed.
    std::chrono::steady_clock::duration PromptTime{};
    quenlo::TConvertResult Converted;
    std::string Charset; // the one the export was read in, "" for none
};

// A load that failed or was stopped, with what it left behind. what() is the failure's message.
class ELoadFailed : public quenlo::EQuenloError {
public:
    enum class TCause {
        Failed,
        Stopped,        // Cancel() was called
        CommitUnknown,  // the connection was lost once COMMIT was sent
        UnknownCharset, // the export's bytes did not tell its character set
    };
    ELoadFailed(const std::string& message, TCause cause) : EQuenloError(message), Cause(cause) {}

    TCause Cause;
    // The server's or the client library's error number, 0 when neither gave one.
    unsigned Code = 0;
    // The record that ended the load, without a rejects file.
    bool Refused = false;
    std::int64_t RefusedLine = 0;
    std::int64_t RefusedRecord = 0;
    std::string RefusedWords;
    // The rows of this load a table that cannot roll back keeps; nothing when rolled back.
    std::optional<std::int64_t> RowsKept;
    // Rows the server may have kept or not, when the connection was lost.
    std::string UncertainRows;
    // When rows stay: "3 records skipped among them, copied to F", or why they could not be;
    // "" otherwise.
    std::string RejectsNote;
};

// "1 row of this load stays in the table, ..." for a failure that left rows, else nothing.
std::string WhatStayed(const ELoadFailed& failure, const char* nothing);

// Why the names cannot be loaded into ("the table name is blank"), or nothing.
std::optional<std::string> RefusedLoadTarget(const std::string& database, const std::string& table);

// Loads an export into a table in one transaction: the character set chosen or told, the
// connection, the table made when asked, the records converted and sent, the refused ones copied
// to the rejects file, kept before the commit. The events come from the thread that runs Run()
// and from the load's sending thread, never two at once.
class TLoadJob {
public:
    std::function<void(const TLoadJobProgress&)> OnProgress;
    std::function<void(const TSkippedRecord&)> OnSkipped;
    // A warning that does not stop the load ("warning: ...").
    std::function<void(const std::string&)> OnWarning;

    explicit TLoadJob(const TLoadJobRequest& request);
    ~TLoadJob();
    TLoadJob(const TLoadJob&) = delete;
    TLoadJob& operator=(const TLoadJob&) = delete;

    // Once: loads, and commits; raises ELoadFailed when nothing, or only what RowsKept says,
    // was loaded.
    TLoadJobOutcome Run();
    // From any thread: the load stops soon, rolled back, unless its commit is under way.
    void Cancel() noexcept;

private:
    class TImpl;
    std::unique_ptr<TImpl> FImpl;
};
