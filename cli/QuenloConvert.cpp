// quenlo-convert: the command-line converter, for batch work and scripts.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CheckReport.h"
#include "Console.h"
#include "Messages.h"
#include "Options.h"
#include "StopSignals.h"
#include "Terminal.h"
#include "quenlo/Charset.h"
#include "quenlo/DQuenlo.h"
#include "quenlo/Files.h"
#include "quenlo/Names.h"
#include "quenlo/ScriptNames.h"
#include "quenlo/load/RejectsFile.h"
#include "quenlo/load/Secret.h"
#ifdef QUENLO_LOAD
#include "quenlo/load/LoadJob.h"
#endif

using namespace quenlo;

namespace {

// Thrown by the progress callback to leave a conversion after a signal. It does not derive from
// std::exception, so the handler for ordinary errors does not catch it.
struct EInterrupted {};

// "a NUL byte on line 5 ends the text; the 12 bytes after it were ignored"
std::string NulWarning(const TTextEnd& end) {
    std::string text =
        "warning: a NUL byte on line " + std::to_string(end.NulLine) + " ends the text; ";
    // A negative count means that the number of bytes after the NUL is not known.
    if (end.IgnoredBytes < 0) {
        return text + "the rest of the input was ignored";
    }
    return text + "the " + Count(end.IgnoredBytes, "byte", "bytes") + " after it " +
           (end.IgnoredBytes == 1 ? "was" : "were") + " ignored";
}

// The character set named, or told from the export with --charset auto, which a stop ends.
std::string ChooseCharset(const TOptions& options, const TStopSignals& signals) {
    if (options.Charset != "auto") {
        return options.Charset;
    }
    try {
        return DetectCharset(options.Input, [&signals] { return signals.Caught() != 0; });
    } catch (const EUnknownCharset& error) {
        throw EQuenloError(std::string(error.what()) + "; name it with --charset NAME");
    }
}

// Progress on the terminal, and a stop once a signal came.
TProcessEvent ShowProgress(TTerminal& terminal, const TStopSignals& signals) {
    return [&terminal, &signals](std::int64_t position, std::int64_t max) {
        if (signals.Caught() != 0) {
            throw EInterrupted{};
        }
        terminal.Progress(position, max);
        return false;
    };
}

// The warnings after a run that went to the end, and its exit status.
int EndOfRun(const TOptions& options, const TConvertResult& done, std::int64_t skipped) {
    if (done.TextEnd.NulLine > 0) {
        Complain(NulWarning(done.TextEnd));
    }
    if (options.Charset.empty() && done.NotUtf8NameLine > 0) {
        Complain(NotUtf8Warning(done.NotUtf8NameLine));
    }
    if (options.CreateTable && done.Records == 0) {
        Complain("warning: no record, so no CREATE TABLE: a table needs a column");
    }
    if (skipped > 0) {
        Complain(Count(skipped, "record", "records") + " skipped, copied to " +
                 Visible(options.Rejects));
        return kExitSkipped;
    }
    return kExitOk;
}

#ifdef QUENLO_LOAD
// MYSQL_PWD taken as the mysql client takes it, below the command line and the option files, and
// gone from the environment at once: its bytes overwritten, so that /proc/PID/environ no longer
// shows it, and out of the variables, so that no program started later inherits it.
void TakeEnvironmentPassword(TConnection& connection) {
    char* value = std::getenv("MYSQL_PWD");
    if (value == nullptr) {
        return;
    }
    const std::size_t size = std::strlen(value);
    if (size > 0) {
        Complain("warning: a password in MYSQL_PWD can be insecure, since other programs of the "
                 "same user may read the environment; -p alone asks for it, or put it in an "
                 "option file");
        connection.EnvironmentPassword.assign(value, size);
    }
    ForgetBytes(value, size);
    RemoveVariable("MYSQL_PWD");
}

int Load(TOptions& options) {
    TakeEnvironmentPassword(options.Connection);
    if (std::optional<std::string> refused = RefusedLoadTarget(options.Database, options.Table)) {
        Complain(*refused);
        return kExitFailed;
    }
    if (options.Connection.Password) {
        Complain("warning: a password on the command line can be insecure; -p alone asks for "
                 "it, or put it in an option file");
    }
    TTerminal terminal;
    TLoadJobRequest request;
    request.Connection = options.Connection;
    request.ExportFile = options.Input;
    request.ExportName =
        options.Input == kStandardInputName ? std::string("standard input") : options.Input;
    if (options.Charset != "auto") {
        request.Charset = options.Charset;
    }
    request.Database = options.Database;
    request.Table = options.Table;
    request.CreateTable = options.CreateTable;
    request.AllowNonTransactional = options.AllowNonTransactional;
    if (!options.Rejects.empty()) {
        request.RejectsFile = options.Rejects;
    }
    request.JoinSeparator = options.JoinRepeated;
    request.MaxStatement = options.MaxStatement;
    TLoadJob job(request);
    // The job has its own copy, which the load overwrites once connected.
    for (TConnection* connection : {&request.Connection, &options.Connection}) {
        if (connection->Password) {
            Forget(*connection->Password);
        }
        Forget(connection->EnvironmentPassword);
    }
    TStopSignals signals([&job] { job.Cancel(); });
    job.OnProgress = [&terminal](const TLoadJobProgress& progress) {
        terminal.Progress(progress.Position, progress.Max);
    };
    job.OnSkipped = [&terminal](const TSkippedRecord& skipped) {
        terminal.Clear();
        Complain("skipped " + skipped.Message);
    };
    job.OnWarning = Complain;
    TLoadJobOutcome outcome;
    try {
        outcome = job.Run();
    } catch (const ELoadFailed& failure) {
        terminal.Clear();
        switch (failure.Cause) {
        case ELoadFailed::TCause::CommitUnknown:
            Complain(failure.what());
            return kExitCommitUnknown;
        case ELoadFailed::TCause::Stopped:
            Complain("interrupted; " + WhatStayed(failure, "nothing was loaded"));
            break;
        case ELoadFailed::TCause::UnknownCharset:
            Complain(std::string(failure.what()) + "; name it with --charset NAME");
            Complain(WhatStayed(failure, "nothing was loaded: the table is as it was"));
            break;
        case ELoadFailed::TCause::Failed:
            Complain(failure.what());
            Complain(WhatStayed(failure, "nothing was loaded: the table is as it was"));
            break;
        }
        if (!failure.RejectsNote.empty()) {
            Complain(failure.RejectsNote);
        }
        return failure.Cause == ELoadFailed::TCause::Stopped ? kExitSignalBase + signals.Caught()
                                                             : kExitFailed;
    }
    terminal.LeaveOut(outcome.PromptTime);
    terminal.LoadSummary(outcome.Loaded, outcome.Skipped);
    return EndOfRun(options, outcome.Converted, outcome.Skipped);
}
#endif

int Convert(const TOptions& options) {
    TTerminal terminal;
    TRejectsFile rejects;
    TDQuenlo converter;
    TStopSignals signals([&converter, &rejects] {
        converter.Cancel();
        rejects.File().Cancel();
    });

    converter.RUSMARCFileName = options.Input;
    converter.MySQLFileName = options.Output == "-" ? "standard output" : options.Output;
    converter.DatabaseName = options.Database;
    converter.TableName = options.Table;
    converter.Transaction = options.Transaction;
    converter.ExtendedInsert = options.ExtendedInsert;
    converter.MaxStatement = options.MaxStatement;
    converter.JoinRepeated = options.JoinRepeated;
    converter.CreateTable = options.CreateTable;
    if (options.Output == "-") {
        converter.OutputStream = stdout;
    }
    converter.OnProcess = ShowProgress(terminal, signals);
    if (!options.Rejects.empty()) {
        converter.OnReject = [&rejects, &terminal](const TRejectedRecord& record) {
            terminal.Clear();
            rejects.Add(record);
            Complain("skipped the record at line " + std::to_string(record.FirstLine) + ": line " +
                     std::to_string(record.Line) + ": " + std::string(record.Reason) + ": " +
                     Visible(RecordLine(record.Text, record.Line - record.FirstLine)));
        };
        converter.CommitWith = &rejects.File();
    }

    int result = 0;
    bool converted = false;
    try {
        converter.CharsetName = ChooseCharset(options, signals);
        if (!options.Rejects.empty()) {
            rejects.Create(options.Rejects);
        }
        result = converter.Convert();
        converted = true;
    } catch (const EInterrupted&) {
    } catch (const ECutShort& error) {
        // Only a stop cuts the sending short.
        terminal.Clear();
        Complain(std::string("interrupted. ") + error.what());
        return kExitSignalBase + signals.Caught();
    } catch (const std::exception& error) {
        if (signals.Caught() == 0) {
            terminal.Clear();
            Complain(error.what());
            return kExitFailed;
        }
    }
    if (!converted) {
        terminal.Clear();
        Complain("interrupted; nothing was written");
        return kExitSignalBase + signals.Caught();
    }
    if (result < 0) {
        Complain("the table name is blank");
        return kExitFailed;
    }
    const TConvertResult done = converter.Result();
    terminal.Summary(done.Records, done.Lines, done.BytesWritten);
    return EndOfRun(options, done, rejects.Count());
}

int Run(TOptions& options) {
    if (options.Check) {
        return RunCheck(options);
    }
    if (!options.Load) {
        return Convert(options);
    }
#ifdef QUENLO_LOAD
    return Load(options);
#else
    Complain("this build cannot load into a server (it was built without the MariaDB client "
             "library); write a script and load it with the mysql client");
    return kExitFailed;
#endif
}

// Overwrites a password given on the command line, as the mysql client does, so that the
// process list no longer shows it once the arguments are read.
void HidePassword(int argc, char** argv) {
    for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i) {
        const std::string_view arg = argv[i];
        if (const std::size_t from = InlinePasswordAt(arg); from > 0) {
            std::fill(argv[i] + from, argv[i] + arg.size(), 'x');
        }
    }
}

// The program, in a frame of its own below main's.
[[gnu::noinline]] int RunProgram(int argc, char** argv) {
    UseBinaryStreams();
    TOptions options;
    std::optional<int> status;
    {
        std::vector<std::string> arguments = Utf8Arguments(argc, argv);
        status = ParseArguments(arguments, options);
        // A password may be in any of them, mistyped as another option's value too.
        for (std::string& argument : arguments) {
            Forget(argument);
        }
    }
    HidePassword(argc, argv);
    // The parsing's locals, a password among them, are below this frame.
    ForgetStack();
    ForgetRegisters();
    if (status) {
        return *status;
    }
    return Run(options);
}

} // namespace

int main(int argc, char** argv) {
    // The start-up code reads the program's name, and with it the words after it, through the
    // vector registers, which its lazy symbol bindings save on the stack below here: that is
    // overwritten before the program's frames, whose unwritten bytes would keep it, are laid over.
    ForgetStack();
    ForgetRegisters();
    return RunProgram(argc, argv);
}
