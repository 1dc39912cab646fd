#include "quenlo/load/LoadJob.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "quenlo/Charset.h"
#include "quenlo/Names.h"
#include "quenlo/ScriptNames.h"
#include "quenlo/load/LoadError.h"
#include "quenlo/load/RejectsFile.h"
#include "quenlo/load/Secret.h"
#include "quenlo/load/ServerLoad.h"

using namespace quenlo;

namespace {

// A stop answered through the converter's progress report.
struct EStopped {};

std::string Count(std::int64_t number, const char* one, const char* many) {
    return std::to_string(number) + " " + (number == 1 ? one : many);
}

} // namespace

std::string WhatStayed(const ELoadFailed& failure, const char* nothing) {
    if (!failure.RowsKept) {
        return nothing;
    }
    const std::int64_t kept = *failure.RowsKept;
    std::string text = Count(kept, "row", "rows") + " of this load " +
                       (kept == 1 ? "stays" : "stay") +
                       " in the table, each kept as it went in, as the plain script keeps them";
    if (!failure.UncertainRows.empty()) {
        text += "; the server may also have kept " + failure.UncertainRows;
    }
    return text;
}

std::optional<std::string> RefusedLoadTarget(const std::string& database,
                                             const std::string& table) {
    if (Trim(table).empty()) {
        return "the table name is blank";
    }
    return RefusedName(Trim(table), Trim(database), "");
}

class TLoadJob::TImpl {
public:
    TImpl(TLoadJob& owner, const TLoadJobRequest& request)
        : FOwner(owner), FRequest(request),
          FExportName(request.ExportName.empty() ? request.ExportFile : request.ExportName),
          FServer(request.Connection, FExportName) {
        // The server's load has its own copy, which it overwrites once connected.
        if (FRequest.Connection.Password) {
            Forget(*FRequest.Connection.Password);
        }
        Forget(FRequest.Connection.EnvironmentPassword);
    }

    TLoadJobOutcome Run();
    void Cancel() noexcept {
        FCancelled = true;
        FConverter.Cancel();
        FServer.Cancel();
        FRejects.File().Cancel();
    }

private:
    std::string ChooseCharset();
    void Connect();
    void Load();
    ELoadFailed Failure(std::exception_ptr error);
    void KeepRejects(ELoadFailed& failure);
    void Skipped(const TRejectedRecord& record, const std::string& words, bool byServer);

    TLoadJob& FOwner;
    TLoadJobRequest FRequest;
    std::string FExportName;
    TDQuenlo FConverter;
    TServerLoad FServer;
    TRejectsFile FRejects;
    std::atomic<bool> FCancelled = false;
    // The events come from the converter's thread and the sending thread: one at a time.
    std::mutex FEvents;
};

std::string TLoadJob::TImpl::ChooseCharset() {
    if (FRequest.Charset) {
        return *FRequest.Charset;
    }
    try {
        return DetectCharset(FRequest.ExportFile, [this] { return FCancelled.load(); });
    } catch (const EUnknownCharset& error) {
        throw ELoadFailed(error.what(), ELoadFailed::TCause::UnknownCharset);
    }
}

void TLoadJob::TImpl::Skipped(const TRejectedRecord& record, const std::string& words,
                              bool byServer) {
    FRejects.Add(record);
    if (FOwner.OnSkipped) {
        const std::int64_t line = byServer ? record.FirstLine : record.Line;
        FOwner.OnSkipped({line, record.Record, words,
                          RecordPlace(FExportName, line, record.Record) + ": " + words, byServer});
    }
}

// Connects, makes or checks the table, converts the export into it and commits.
void TLoadJob::TImpl::Load() {
    FConverter.CharsetName = ChooseCharset();
    if (FRequest.RejectsFile) {
        FRejects.Create(*FRequest.RejectsFile);
    }
    FServer.Connect(std::string(Trim(FRequest.Database)),
                    FConverter.CharsetName.empty() ? "utf8mb4" : FConverter.CharsetName);
    // The table is made, when asked, once the whole export has been read for its types; the
    // server commits at a CREATE TABLE, so the transaction begins after it. A table that is
    // there already is not made again, which a user allowed only to insert into it could not.
    // An export without a record to load needs no table, as its script makes none.
    const std::string table(Trim(FRequest.Table));
    auto prepare = [this, &table](const std::optional<std::string>& createTable) {
        std::optional<std::vector<std::string>> columns;
        if (!createTable || !createTable->empty()) {
            if (createTable && !FServer.HasTable(table)) {
                FServer.RunBeforeRows(*createTable);
            }
            columns = FServer.PrepareTable(table, FRequest.AllowNonTransactional);
        }
        FServer.Begin();
        return columns;
    };
    if (FRequest.CreateTable) {
        FConverter.CreateTable = true;
        FConverter.OnCreateTable = [&prepare](const std::string& createTable) {
            return prepare(createTable);
        };
    } else {
        FConverter.TableColumns = prepare(std::nullopt);
    }
    FConverter.MaxStatement = FServer.StatementLimit(FRequest.MaxStatement);
    try {
        FConverter.Convert();
    } catch (const ERefusedLine& refused) {
        // A record before the refused line may be refused by the server: the first is told.
        FServer.Drain();
        throw ERefusedRecord(RecordPlace(FExportName, refused.Line, refused.Record) + ": " +
                                 refused.Reason,
                             refused.Line, refused.Record, refused.Reason);
    }
    FServer.Drain();
    // The refused records are kept before the rows go in for good.
    if (FRequest.RejectsFile) {
        FRejects.File().Commit();
    }
    FServer.Commit();
}

TLoadJobOutcome TLoadJob::TImpl::Run() {
    FConverter.RUSMARCFileName = FRequest.ExportFile;
    FConverter.TableName = FRequest.Table;
    FConverter.JoinRepeated = FRequest.JoinSeparator;
    FConverter.OnProcess = [this](std::int64_t position, std::int64_t max) {
        if (FCancelled) {
            throw EStopped{};
        }
        if (FOwner.OnProgress) {
            const TLoadJobProgress progress{position, max, FConverter.Result().Records};
            const std::lock_guard lock(FEvents);
            FOwner.OnProgress(progress);
        }
        return false;
    };
    FConverter.OnStatement = [this](const TStatementRows& rows) { FServer.Send(rows); };
    FServer.OnWarning = [this](const std::string& message) {
        if (FOwner.OnWarning) {
            const std::lock_guard lock(FEvents);
            FOwner.OnWarning(message);
        }
    };
    if (FRequest.RejectsFile) {
        FConverter.OnReject = [this](const TRejectedRecord& record) {
            const std::lock_guard lock(FEvents);
            Skipped(record, std::string(record.Reason), false);
        };
        FServer.OnRefused = [this](const TRejectedRecord& record, const std::string&) {
            const std::lock_guard lock(FEvents);
            Skipped(record, std::string(record.Reason), true);
        };
    }
    try {
        if (std::optional<std::string> refused =
                RefusedLoadTarget(FRequest.Database, FRequest.Table)) {
            throw EQuenloError(*refused);
        }
        Load();
    } catch (...) {
        ELoadFailed failure = Failure(std::current_exception());
        KeepRejects(failure);
        throw failure;
    }
    TLoadJobOutcome outcome;
    outcome.Loaded = FServer.Loaded();
    outcome.Skipped = FRejects.Count();
    outcome.PromptTime = FServer.PromptTime();
    outcome.Converted = FConverter.Result();
    outcome.Charset = FConverter.CharsetName;
    return outcome;
}

// The failure as the front-ends tell it: its cause, its number, the record it names.
ELoadFailed TLoadJob::TImpl::Failure(std::exception_ptr error) {
    using TCause = ELoadFailed::TCause;
    std::string message = "the load was stopped";
    TCause cause = TCause::Failed;
    unsigned code = 0;
    std::optional<ERefusedRecord> refused;
    try {
        std::rethrow_exception(std::move(error));
    } catch (const ELoadFailed& failed) {
        message = failed.what();
        cause = failed.Cause;
    } catch (const ECommitUnknown& unknown) {
        message = unknown.what();
        cause = TCause::CommitUnknown;
    } catch (const EServerFailure& server) {
        message = server.what();
        code = server.Code;
    } catch (const ERefusedRecord& record) {
        message = record.what();
        refused = record;
    } catch (const std::exception& other) {
        message = other.what();
    } catch (const EStopped&) {
        cause = TCause::Stopped;
    }
    if (FCancelled && cause != TCause::CommitUnknown) {
        cause = TCause::Stopped;
    }
    ELoadFailed failure(message, cause);
    failure.Code = code;
    if (refused) {
        failure.Refused = true;
        failure.RefusedLine = refused->Line;
        failure.RefusedRecord = refused->Record;
        failure.RefusedWords = refused->Words;
    }
    if (cause != TCause::CommitUnknown) {
        failure.RowsKept = FServer.RowsKept();
        failure.UncertainRows = FServer.UncertainRows();
    }
    return failure;
}

// Into a table that cannot roll back the rows before a failure or a stop stay, and so must the
// records skipped among them: the rejects file is put in place then too.
void TLoadJob::TImpl::KeepRejects(ELoadFailed& failure) {
    if (!FRequest.RejectsFile || FRejects.Count() == 0 || !failure.RowsKept) {
        return;
    }
    try {
        FRejects.File().Commit();
        failure.RejectsNote = Count(FRejects.Count(), "record", "records") +
                              " skipped among them, copied to " + Visible(*FRequest.RejectsFile);
    } catch (const std::exception& error) {
        failure.RejectsNote = error.what();
    }
}

TLoadJob::TLoadJob(const TLoadJobRequest& request)
    : FImpl(std::make_unique<TImpl>(*this, request)) {}

TLoadJob::~TLoadJob() = default;

TLoadJobOutcome TLoadJob::Run() {
    return FImpl->Run();
}

void TLoadJob::Cancel() noexcept {
    FImpl->Cancel();
}
