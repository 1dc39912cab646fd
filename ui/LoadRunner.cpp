#include "LoadRunner.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <utility>

#include "quenlo/Charset.h"
#include "quenlo/DQuenlo.h"
#include "quenlo/ExportCheck.h"
#include "quenlo/OutputFile.h"
#include "quenlo/WorkerThread.h"
#include "quenlo/load/LoadError.h"
#include "quenlo/load/LoadJob.h"
#include "quenlo/load/RejectsFile.h"
#include "quenlo/load/Secret.h"

using namespace quenlo;

namespace {

using TClock = std::chrono::steady_clock;

// How often the figures are handed to the window at most.
constexpr std::chrono::milliseconds kProgressInterval{40};
// The converter reports every record: the clock and the lock are taken at every so many of them,
// which is still far more often than the window is shown the figures.
constexpr std::int64_t kReportsPerLook = 32;

// A stop answered through the converter's progress report.
struct EStopped {};

std::chrono::milliseconds Since(TClock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start);
}

// The export's size, for the bytes read so far; 0 when it has none.
std::int64_t FileSize(const std::string& fileName) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(
        std::filesystem::path(std::u8string(fileName.begin(), fileName.end())), error);
    return error ? 0 : static_cast<std::int64_t>(size);
}

// The converter reports lines, Max an estimate of all of them: the bytes read follow from it.
std::int64_t BytesRead(std::int64_t size, std::int64_t position, std::int64_t max) {
    if (max <= 0 || size <= 0) {
        return 0;
    }
    return position >= max ? size
                           : static_cast<std::int64_t>(static_cast<double>(size) *
                                                       static_cast<double>(position) /
                                                       static_cast<double>(max));
}

} // namespace

TFailureKind FailureKindOf(unsigned code) {
    switch (code) {
    case 1045: // access denied for the user and password
        return TFailureKind::WrongPassword;
    case 1044: // no access to the database
    case 1142: // no access to the table for the statement
    case 1227: // a privilege the statement needs
        return TFailureKind::AccessDenied;
    case 2002: // no server on the socket
    case 2003: // no server on the host's port
    case 2005: // unknown host
    case 2006: // server gone away
    case 2013: // connection lost
        return TFailureKind::Unreachable;
    case 1049:
        return TFailureKind::UnknownDatabase;
    case 1146:
        return TFailureKind::UnknownTable;
    case 2026: // the TLS handshake failed, the certificate's checks among it
        return TFailureKind::TlsRefused;
    default:
        return TFailureKind::Other;
    }
}

// The state of one run, shared by its thread and the reports it posted, which may outlive it.
struct TRunReports : std::enable_shared_from_this<TRunReports> {
    TLoadEvents& Events;
    TLoadLibraryRunner::TPost Post;
    TClock::time_point Started = TClock::now();
    std::int64_t Size = 0;

    std::mutex Mutex;
    TLoadProgress Latest; // under Mutex
    bool Pending = false; // a report of the figures is posted and not yet run; under Mutex
    TClock::time_point LastPosted{};

    // The figures as the run reported them last, on the run's side; the reports come one at a
    // time.
    std::int64_t Records = 0;
    std::int64_t Position = 0;
    std::int64_t Max = 0;
    std::int64_t Unlooked = 0; // reports of figures that moved since the last look

    TRunReports(TLoadEvents& events, TLoadLibraryRunner::TPost post)
        : Events(events), Post(std::move(post)) {}

    // The figures, posted at most every kProgressInterval and one at a time: the last ones win.
    // A report that repeats the last figures (the export or the server is silent) is looked at
    // each time, so that the time and rate shown go on.
    void Progress(std::int64_t records, std::int64_t position, std::int64_t max) {
        const bool moved = records != Records || position != Position;
        Records = records;
        Position = position;
        Max = max;
        if (moved && ++Unlooked < kReportsPerLook) {
            return;
        }
        Unlooked = 0;
        const TClock::time_point now = TClock::now();
        const std::lock_guard lock(Mutex);
        Latest = Figures(now);
        if (Pending || now - LastPosted < kProgressInterval) {
            return;
        }
        Pending = true;
        LastPosted = now;
        PostFigures();
    }

    // The last figures, before the run's end is posted.
    void LastProgress() {
        const std::lock_guard lock(Mutex);
        Latest = Figures(TClock::now());
        if (!Pending) {
            Pending = true;
            PostFigures();
        }
    }

    void Refused(TLoadRefusal refusal) {
        Post([self = shared_from_this(), refusal = std::move(refusal)] {
            self->Events.Refused(refusal);
        });
    }

    void Failed(TFailureKind kind, std::string words) {
        LastProgress();
        Post([self = shared_from_this(), failure = TLoadFailure{kind, std::move(words)}] {
            self->Events.Failed(failure);
        });
    }

private:
    TLoadProgress Figures(TClock::time_point now) const {
        return {Records, BytesRead(Size, Position, Max),
                std::chrono::duration_cast<std::chrono::milliseconds>(now - Started)};
    }

    // Under Mutex.
    void PostFigures() {
        Post([self = shared_from_this()] {
            TLoadProgress progress;
            {
                const std::lock_guard lock(self->Mutex);
                progress = self->Latest;
                self->Pending = false;
            }
            self->Events.Progress(progress);
        });
    }
};

class TLoadLibraryRunner::TImpl {
public:
    explicit TImpl(TPost post) : FPost(std::move(post)) {}
    ~TImpl() { StopAndWait(); }

    // Runs work on the run's thread, once the run before has ended.
    template <class TWork> void Start(TLoadEvents& events, TWork work) {
        StopAndWait();
        FStopAsked = false;
        auto state = std::make_shared<TRunReports>(events, FPost);
        // The posted reports hold the state, which the window may run after this runner is gone.
        FThread.Start([state, work = std::move(work)]() mutable { work(state); });
    }

    void Stop() {
        FStopAsked = true;
        const std::lock_guard lock(FCancelLock);
        if (FCancel) {
            FCancel();
        }
    }

    // What Stop() calls while the run's parts are there; none once they are gone.
    void SetCancel(std::function<void()> cancel) {
        const std::lock_guard lock(FCancelLock);
        FCancel = std::move(cancel);
        if (FCancel && FStopAsked) {
            FCancel();
        }
    }

    bool StopAsked() const { return FStopAsked; }

    void Check(const std::shared_ptr<TRunReports>& state, const TLoadRequest& request);
    void Load(const std::shared_ptr<TRunReports>& state, TLoadRequest& request);
    void Save(const std::shared_ptr<TRunReports>& state, const TLoadRequest& request);

private:
    void StopAndWait() {
        Stop();
        FThread.Stop();
    }
    std::string Charset(const TLoadRequest& request);

    TPost FPost;
    std::atomic<bool> FStopAsked = false;
    std::mutex FCancelLock;
    std::function<void()> FCancel; // under FCancelLock
    TWorkerThread FThread;         // last: it ends before the state it uses
};

// The set named, or told from the export's bytes, which a stop ends.
std::string TLoadLibraryRunner::TImpl::Charset(const TLoadRequest& request) {
    if (request.Charset) {
        return *request.Charset;
    }
    return DetectCharset(request.ExportFile, [this] { return StopAsked(); });
}

void TLoadLibraryRunner::TImpl::Check(const std::shared_ptr<TRunReports>& state,
                                      const TLoadRequest& request) {
    try {
        state->Size = FileSize(request.ExportFile);
        TExportCheck check;
        check.CharsetName = Charset(request);
        // With a separator the conversion joins a column's values: no problem then.
        check.JoinRepeated = request.JoinSeparator.has_value();
        check.OnProblem = [&state](const TCheckProblem& problem) {
            TCheckLine line{problem.Line, std::string(problem.Reason), std::string(problem.Text)};
            state->Post([state, line = std::move(line)] { state->Events.CheckProblem(line); });
        };
        check.OnProcess = [this, &state](std::int64_t records, std::int64_t lines,
                                         std::int64_t maxLine) {
            state->Progress(records, lines, maxLine);
            return StopAsked();
        };
        const TCheckSummary summary = check.Check(request.ExportFile);
        if (summary.Stopped || StopAsked()) {
            throw EStopped{};
        }
        const TCheckTotals totals{summary.Lines, summary.Records, summary.RefusedLines,
                                  summary.RefusedRecords, summary.RepeatedColumns};
        state->LastProgress();
        state->Post([state, totals] { state->Events.CheckFinished(totals); });
    } catch (const std::exception& error) {
        state->Failed(StopAsked() ? TFailureKind::Stopped : TFailureKind::Other, error.what());
    } catch (const EStopped&) {
        state->Failed(TFailureKind::Stopped, "");
    }
}

void TLoadLibraryRunner::TImpl::Load(const std::shared_ptr<TRunReports>& state,
                                     TLoadRequest& request) {
    TLoadJobRequest job;
    TConnection& connection = job.Connection;
    connection.Host = request.Server.empty() ? "localhost" : request.Server;
    connection.Port = request.Port;
    // The window's port is always used, also for "localhost".
    connection.Protocol = TConnection::TProtocol::Tcp;
    connection.User = request.User;
    connection.Password = request.Password;
    Forget(request.Password);
    // The window's fields are the whole connection: no option file changes them.
    connection.ReadOptionFiles = false;
    if (request.Tls) {
        connection.RequireTls = true;
        connection.SslCa = request.CaFile;
    }
    job.ExportFile = request.ExportFile;
    job.Charset = request.Charset;
    job.Database = request.Database;
    job.Table = request.Table;
    job.CreateTable = request.CreateTable;
    job.RejectsFile = request.RejectsFile;
    job.JoinSeparator = request.JoinSeparator;
    state->Size = FileSize(request.ExportFile);
    try {
        TLoadJob load(job);
        Forget(*connection.Password);
        load.OnProgress = [&state](const TLoadJobProgress& progress) {
            state->Progress(progress.Records, progress.Position, progress.Max);
        };
        load.OnSkipped = [&state, &request](const TSkippedRecord& skipped) {
            state->Refused({request.ExportFile, skipped.Line, skipped.Record, skipped.Words});
        };
        SetCancel([&load] { load.Cancel(); });
        TLoadJobOutcome outcome;
        try {
            outcome = load.Run();
        } catch (...) {
            SetCancel(nullptr);
            throw;
        }
        SetCancel(nullptr);
        const TLoadOutcome done{outcome.Loaded, outcome.Skipped,
                                std::chrono::duration_cast<std::chrono::milliseconds>(
                                    Since(state->Started) - outcome.PromptTime),
                                outcome.Converted.TextEnd.NulLine};
        state->LastProgress();
        state->Post([state, done] { state->Events.Finished(done); });
    } catch (const ELoadFailed& failure) {
        if (failure.Refused) {
            state->Refused({request.ExportFile, failure.RefusedLine, failure.RefusedRecord,
                            failure.RefusedWords});
        }
        std::string words = failure.what();
        if (failure.RowsKept) {
            words += "; " + WhatStayed(failure, "");
        }
        if (!failure.RejectsNote.empty()) {
            words += "; " + failure.RejectsNote;
        }
        state->Failed(failure.Cause == ELoadFailed::TCause::Stopped ? TFailureKind::Stopped
                      : failure.Cause == ELoadFailed::TCause::CommitUnknown
                          ? TFailureKind::CommitUnknown
                          : FailureKindOf(failure.Code),
                      std::move(words));
    } catch (const std::exception& error) {
        state->Failed(TFailureKind::Other, error.what());
    }
}

void TLoadLibraryRunner::TImpl::Save(const std::shared_ptr<TRunReports>& state,
                                     const TLoadRequest& request) {
    state->Size = FileSize(request.ExportFile);
    try {
        TDQuenlo converter;
        TRejectsFile rejects;
        SetCancel([&converter, &rejects] {
            converter.Cancel();
            rejects.File().Cancel();
        });
        struct TForget {
            TImpl& Owner;
            ~TForget() { Owner.SetCancel(nullptr); }
        } forget{*this};
        converter.RUSMARCFileName = request.ExportFile;
        converter.MySQLFileName = request.ScriptFile;
        converter.DatabaseName = request.Database;
        converter.TableName = request.Table;
        converter.Transaction = true;
        converter.ExtendedInsert = true;
        converter.CreateTable = request.CreateTable;
        converter.JoinRepeated = request.JoinSeparator;
        converter.OnProcess = [this, &state, &converter](std::int64_t position, std::int64_t max) {
            if (StopAsked()) {
                throw EStopped{};
            }
            state->Progress(converter.Result().Records, position, max);
            return false;
        };
        if (request.RejectsFile) {
            converter.OnReject = [&state, &rejects, &request](const TRejectedRecord& record) {
                rejects.Add(record);
                state->Refused(
                    {request.ExportFile, record.Line, record.Record, std::string(record.Reason)});
            };
            converter.CommitWith = &rejects.File();
        }
        converter.CharsetName = Charset(request);
        if (request.RejectsFile) {
            rejects.Create(*request.RejectsFile);
        }
        try {
            if (converter.Convert() < 0) {
                throw EQuenloError("the table name is blank");
            }
        } catch (const ERefusedLine& refused) {
            state->Refused({request.ExportFile, refused.Line, refused.Record, refused.Reason});
            throw;
        }
        const TConvertResult result = converter.Result();
        const TLoadOutcome done{result.Records, rejects.Count(), Since(state->Started),
                                result.TextEnd.NulLine};
        state->LastProgress();
        state->Post([state, done] { state->Events.Finished(done); });
    } catch (const std::exception& error) {
        state->Failed(StopAsked() ? TFailureKind::Stopped : TFailureKind::Other, error.what());
    } catch (const EStopped&) {
        state->Failed(TFailureKind::Stopped, "");
    }
}

// The window holds the password from the moment it is typed, long before a load connects.
TLoadLibraryRunner::TLoadLibraryRunner(TPost post)
    : FImpl(std::make_unique<TImpl>(std::move(post))) {
    KeepMemoryPrivate();
}

TLoadLibraryRunner::~TLoadLibraryRunner() = default;

namespace {

// The request for a run that needs no password, without one.
std::shared_ptr<const TLoadRequest> WithoutPassword(const TLoadRequest& request) {
    auto copy = std::make_shared<TLoadRequest>(request);
    Forget(copy->Password);
    return copy;
}

} // namespace

void TLoadLibraryRunner::Check(const TLoadRequest& request, TLoadEvents& events) {
    FImpl->Start(events,
                 [impl = FImpl.get(), copy = WithoutPassword(request)](
                     const std::shared_ptr<TRunReports>& state) { impl->Check(state, *copy); });
}

void TLoadLibraryRunner::Load(const TLoadRequest& request, TLoadEvents& events) {
    // One copy of the password, which the run overwrites; moving the lambda leaves none.
    auto copy = std::make_shared<TLoadRequest>(request);
    FImpl->Start(events, [impl = FImpl.get(), copy](const std::shared_ptr<TRunReports>& state) {
        impl->Load(state, *copy);
    });
}

void TLoadLibraryRunner::SaveScript(const TLoadRequest& request, TLoadEvents& events) {
    FImpl->Start(events,
                 [impl = FImpl.get(), copy = WithoutPassword(request)](
                     const std::shared_ptr<TRunReports>& state) { impl->Save(state, *copy); });
}

void TLoadLibraryRunner::Stop() {
    FImpl->Stop();
}
