/*
 * Carries out --check: it refuses unusable names first, then settles the character set, reads the
 * export and prints each problem as TExportCheck reports it, with the summary last. Findings go to
 * standard output, refusals and failures to standard error through Complain. Once the export has
 * been opened for checking, every way out passes FinishStandardOutput, so a report that could not
 * be written changes the exit status.
 */
#include "CheckReport.h"

#include <cstdio>
#include <exception>
#include <string>

#include "Messages.h"
#include "quenlo/Charset.h"
#include "quenlo/ExportCheck.h"
#include "quenlo/Names.h"
#include "quenlo/ScriptNames.h"

using namespace quenlo;

namespace {

std::string SummaryLine(const TCheckSummary& summary) {
    std::string line = Count(summary.Lines, "line", "lines") + ", " +
                       Count(summary.Records, "record", "records") + ", " +
                       Count(summary.FieldLines, "field line", "field lines") + ": ";
    if (summary.Clean()) {
        return line + "no problems";
    }
    line += Count(summary.RefusedLines, "refused line", "refused lines") + " (in " +
            Count(summary.RefusedRecords, "record", "records") + "), " +
            Count(summary.RepeatedColumns, "column", "columns") + " set again";
    if (summary.End.NulLine > 0) {
        line += ", text ended by a NUL byte on line " + std::to_string(summary.End.NulLine);
    }
    return line;
}

} // namespace

int RunCheck(const TOptions& options) {
    // A name the conversion would refuse is the answer already; the export need not be read.
    const std::optional<std::string> refused =
        RefusedName(Trim(options.Table), Trim(options.Database), "");
    // --check works without a table name, so a blank one is refused only when -t was given.
    if (refused || (options.TableGiven && Trim(options.Table).empty())) {
        Complain(refused ? *refused : "the table name is blank");
        return kExitFailed;
    }

    TExportCheck check;
    // Set before Check runs, since Check calls it while it reads.
    check.OnProblem = [](const TCheckProblem& problem) {
        std::printf("%lld: %.*s", static_cast<long long>(problem.Line),
                    static_cast<int>(problem.Reason.size()), problem.Reason.data());
        if (!problem.Text.empty()) {
            std::printf(": %s", Visible(problem.Text).c_str());
        }
        std::printf("\n");
    };
    TCheckSummary summary;
    std::string charset;
    try {
        // Comparing with "auto" is enough, as the parser has already brought every letter case of
        // it to this one.
        charset = options.Charset == "auto" ? DetectCharset(options.Input) : options.Charset;
        check.CharsetName = charset;
        summary = check.Check(options.Input);
    } catch (const std::exception& error) {
        // Brings out the problems found so far before the error that ended the reading.
        std::fflush(stdout);
        Complain(error.what());
        return FinishStandardOutput(kExitFailed);
    }
    std::printf("%s\n", SummaryLine(summary).c_str());
    if (options.Charset == "auto") {
        std::printf("character set: %s\n",
                    charset.empty() ? "plain ASCII, no SET NAMES needed" : charset.c_str());
    }
    if (options.Charset.empty() && summary.NotUtf8NameLine > 0) {
        std::fflush(stdout);
        Complain(NotUtf8Warning(summary.NotUtf8NameLine));
    }
    return FinishStandardOutput(summary.Clean() ? kExitOk : kExitFailed);
}
