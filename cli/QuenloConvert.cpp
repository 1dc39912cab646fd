// quenlo-convert: the command-line converter, for batch work and scripts.
#include <cstdio>
#include <exception>
#include <string>

#include "CheckReport.h"
#include "Console.h"
#include "Messages.h"
#include "Options.h"
#include "RejectsFile.h"
#include "StopSignals.h"
#include "Terminal.h"
#include "quenlo/Charset.h"
#include "quenlo/DQuenlo.h"
#include "quenlo/Names.h"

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
    converter.OnProcess = [&terminal, &signals](std::int64_t position, std::int64_t max) {
        if (signals.Caught() != 0) {
            throw EInterrupted{};
        }
        terminal.Progress(position, max);
        return false;
    };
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

} // namespace

int main(int argc, char** argv) {
    UseBinaryStreams();
    TOptions options;
    if (std::optional<int> status = ParseArguments(Utf8Arguments(argc, argv), options)) {
        return *status;
    }
    return options.Check ? RunCheck(options) : Convert(options);
}
