// quenlo-convert: the command-line converter, for batch work and scripts.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CheckReport.h"
#include "Console.h"
#include "Messages.h"
#include "Options.h"
#include "RejectsFile.h"
#include "StopSignals.h"
#include "Terminal.h"
#include "quenlo/Charset.h"
#include "quenlo/DQuenlo.h"
#include "quenlo/Files.h"
#include "quenlo/Names.h"
#include "quenlo/ScriptNames.h"
#include "quenlo/load/Secret.h"
#ifdef QUENLO_LOAD
#include "quenlo/load/ServerLoad.h"
#endif

using namespace quenlo;

namespace {

struct EInterrupted {};

// "a NUL byte on line 5 ends the text; the 12 bytes after it were ignored"
std::string NulWarning(const TTextEnd& end) {
    std::string text =
        "warning: a NUL byte on line " + std::to_string(end.NulLine) + " ends the text; ";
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
int EndOfRun(const TOptions& options, const TConvertResult& done, const TRejectsFile& rejects) {
    if (done.TextEnd.NulLine > 0) {
        Complain(NulWarning(done.TextEnd));
    }
    if (options.Charset.empty() && done.NotUtf8NameLine > 0) {
        Complain(NotUtf8Warning(done.NotUtf8NameLine));
    }
    if (options.CreateTable && done.Records == 0) {
        Complain("warning: no record, so no CREATE TABLE: a table needs a column");
    }
    if (rejects.Count() > 0) {
        Complain(Count(rejects.Count(), "record", "records") + " skipped, copied to " +
                 Visible(options.Rejects));
        return kExitSkipped;
    }
    return kExitOk;
}

#ifdef QUENLO_LOAD
// Hands the converter's statements to the server, and the records either refuses to REJECTS.
// The server's refusals come from its sending thread: output serialises the terminal's users.
void ConnectLoad(TDQuenlo& converter, TServerLoad& server, TRejectsFile& rejects,
                 TTerminal& terminal, std::mutex& output, const TOptions& options,
                 const std::string& exportName) {
    converter.OnStatement = [&server](const TStatementRows& rows) { server.Send(rows); };
    converter.OnProcess = [&output, progress = converter.OnProcess](std::int64_t position,
                                                                    std::int64_t max) {
        const std::lock_guard lock(output);
        return progress(position, max);
    };
    if (!options.Rejects.empty()) {
        // Named as the server's refusals are.
        converter.OnReject = [&rejects, &terminal, &output,
                              &exportName](const TRejectedRecord& record) {
            const std::lock_guard lock(output);
            terminal.Clear();
            rejects.Add(record, RecordPlace(exportName, record.Line, record.Record) + ": " +
                                    std::string(record.Reason));
        };
        server.OnRefused = [&rejects, &terminal, &output](const TRejectedRecord& record,
                                                          const std::string& message) {
            const std::lock_guard lock(output);
            terminal.Clear();
            rejects.Add(record, message);
        };
    }
}

// Connects, checks the table and loads the export into it; all of it is committed or none.
void RunLoad(TDQuenlo& converter, TServerLoad& server, TRejectsFile& rejects,
             const TOptions& options, const TStopSignals& signals, const std::string& exportName) {
    converter.CharsetName = ChooseCharset(options, signals);
    if (!options.Rejects.empty()) {
        rejects.Create(options.Rejects);
    }
    server.Connect(std::string(Trim(options.Database)),
                   converter.CharsetName.empty() ? "utf8mb4" : converter.CharsetName);
    // The table is made, when asked, once the whole export has been read for its types; the
    // server commits at a CREATE TABLE, so the transaction begins after it. A table that is
    // there already is not made again, which a user allowed only to insert into it could not.
    // An export without a record to load needs no table, as its script makes none.
    const std::string table(Trim(options.Table));
    auto prepare = [&server, &options, &table](const std::optional<std::string>& createTable) {
        std::optional<std::vector<std::string>> columns;
        if (!createTable || !createTable->empty()) {
            if (createTable && !server.HasTable(table)) {
                server.RunBeforeRows(*createTable);
            }
            columns = server.PrepareTable(table, options.AllowNonTransactional);
        }
        server.Begin();
        return columns;
    };
    if (options.CreateTable) {
        converter.CreateTable = true;
        converter.OnCreateTable = [&prepare](const std::string& createTable) {
            return prepare(createTable);
        };
    } else {
        converter.TableColumns = prepare(std::nullopt);
    }
    converter.MaxStatement = server.StatementLimit(options.MaxStatement);
    try {
        converter.Convert();
    } catch (const ERefusedLine& refused) {
        // A record before the refused line may be refused by the server: the first is told.
        server.Drain();
        throw EQuenloError(RecordPlace(exportName, refused.Line, refused.Record) + ": " +
                           refused.Reason);
    }
    server.Drain();
    // The refused records are kept before the rows go in for good.
    if (!options.Rejects.empty()) {
        rejects.File().Commit();
    }
    server.Commit();
}

// What a load that failed or was stopped left in the table: nothing, or the rows a table that
// cannot roll back kept.
std::string WhatStayed(TServerLoad& server, const char* nothing) {
    const std::optional<std::int64_t> kept = server.RowsKept();
    if (!kept) {
        return nothing;
    }
    std::string text = Count(*kept, "row", "rows") + " of this load " +
                       (*kept == 1 ? "stays" : "stay") +
                       " in the table, each kept as it went in, as the plain script keeps them";
    if (!server.UncertainRows().empty()) {
        text += "; the server may also have kept " + server.UncertainRows();
    }
    return text;
}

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

// Into a table that cannot roll back the rows before a failure or a stop stay, and so must the
// records skipped among them: REJECTS is put in place then too.
void KeepRejects(TServerLoad& server, TRejectsFile& rejects, const TOptions& options) {
    if (options.Rejects.empty() || rejects.Count() == 0 || !server.RowsKept()) {
        return;
    }
    try {
        rejects.File().Commit();
        Complain(Count(rejects.Count(), "record", "records") + " skipped among them, copied to " +
                 Visible(options.Rejects));
    } catch (const std::exception& error) {
        Complain(error.what());
    }
}

int Load(TOptions& options) {
    TakeEnvironmentPassword(options.Connection);
    const std::string table(Trim(options.Table));
    if (table.empty()) {
        Complain("the table name is blank");
        return kExitFailed;
    }
    if (std::optional<std::string> refused =
            RefusedName(table, std::string(Trim(options.Database)), "")) {
        Complain(*refused);
        return kExitFailed;
    }
    if (options.Connection.Password) {
        Complain("warning: a password on the command line can be insecure; -p alone asks for "
                 "it, or put it in an option file");
    }
    TTerminal terminal;
    TRejectsFile rejects;
    TDQuenlo converter;
    const std::string exportName =
        options.Input == kStandardInputName ? std::string("standard input") : options.Input;
    TServerLoad server(options.Connection, exportName);
    server.OnWarning = Complain;
    // The server has its own copy, which it overwrites once connected.
    if (options.Connection.Password) {
        Forget(*options.Connection.Password);
    }
    Forget(options.Connection.EnvironmentPassword);
    TStopSignals signals([&converter, &server, &rejects] {
        converter.Cancel();
        server.Cancel();
        rejects.File().Cancel();
    });
    converter.RUSMARCFileName = options.Input;
    converter.TableName = options.Table;
    converter.JoinRepeated = options.JoinRepeated;
    converter.OnProcess = ShowProgress(terminal, signals);
    std::mutex output;
    ConnectLoad(converter, server, rejects, terminal, output, options, exportName);
    try {
        RunLoad(converter, server, rejects, options, signals, exportName);
    } catch (const ECommitUnknown& error) {
        terminal.Clear();
        Complain(error.what());
        return kExitCommitUnknown;
    } catch (const std::exception& error) {
        terminal.Clear();
        if (signals.Caught() != 0) {
            Complain("interrupted; " + WhatStayed(server, "nothing was loaded"));
            KeepRejects(server, rejects, options);
            return kExitSignalBase + signals.Caught();
        }
        Complain(error.what());
        Complain(WhatStayed(server, "nothing was loaded: the table is as it was"));
        KeepRejects(server, rejects, options);
        return kExitFailed;
    } catch (const EInterrupted&) {
        terminal.Clear();
        Complain("interrupted; " + WhatStayed(server, "nothing was loaded"));
        KeepRejects(server, rejects, options);
        return kExitSignalBase + signals.Caught();
    }
    terminal.LeaveOut(server.PromptTime());
    terminal.LoadSummary(server.Loaded(), rejects.Count());
    return EndOfRun(options, converter.Result(), rejects);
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
    return EndOfRun(options, done, rejects);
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
