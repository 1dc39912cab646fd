// quenlo-convert: the command-line converter, for batch work and scripts.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "Assignment.h"
#include "Charset.h"
#include "DQuenlo.h"
#include "ExportCheck.h"
#include "FieldLine.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitSkipped = 3;
constexpr int kExitInterrupted = 130;

constexpr const char* kUsage =
    "Usage: quenlo-convert [OPTIONS] -t|--table NAME INPUT OUTPUT\n"
    "       quenlo-convert --check [--charset NAME|auto] INPUT\n"
    "Converts a text export of RUSMARC records into a MySQL script.\n"
    "\n"
    "  -d, --database NAME     start the script with \"USE NAME;\"\n"
    "  -t, --table NAME        table that receives one row per record (NAME or DB.NAME)\n"
    "      --charset NAME|auto start the script with \"SET NAMES NAME;\" so that the server\n"
    "                          reads the export's bytes in their own character set; auto\n"
    "                          tells ASCII (no line), UTF-8 (utf8mb4), CP1251 and CP866 apart\n"
    "      --skip-invalid REJECTS\n"
    "                          leave out every record holding a line that is not one\n"
    "                          assignment, copy it unchanged to the file REJECTS and go on\n"
    "      --check             read INPUT only and list every line the conversion would\n"
    "                          refuse and every column given twice in a record\n"
    "      --help              show this text and exit\n"
    "      --version           show the version and exit\n"
    "\n"
    "INPUT is the export; OUTPUT is the script to write, or - for standard output.\n"
    "An existing OUTPUT file is replaced only when the whole script has been written.\n"
    "\n"
    "Examples:\n"
    "  quenlo-convert --check books.txt\n"
    "  quenlo-convert -t books --skip-invalid rejects.txt books.txt books.sql\n"
    "  quenlo-convert -d lib -t books --charset auto books.txt books.sql\n"
    "\n"
    "Exit status: 0 done (with --check: no problems), 1 conversion failed (with --check:\n"
    "problems found), 2 usage error, 3 done but records were skipped (--skip-invalid),\n"
    "130 interrupted.\n";

volatile std::sig_atomic_t gInterrupted = 0;

extern "C" void OnInterrupt(int signal) {
    gInterrupted = 1;
    std::signal(signal, SIG_DFL); // a second Ctrl-C ends the program at once
}

struct EInterrupted {};

struct TOptions {
    std::string Database;
    std::string Table;
    bool TableGiven = false;
    std::string Charset;
    std::string Rejects;
    bool Check = false;
    std::string Input;
    std::string Output;
};

// The same file, also when named by two different paths.
bool SameFile(const std::string& first, const std::string& second) {
    std::error_code error;
    if (std::filesystem::equivalent(first, second, error)) {
        return true;
    }
    auto canonical = [](const std::string& name) {
        std::error_code ignored;
        return std::filesystem::weakly_canonical(std::filesystem::absolute(name, ignored), ignored);
    };
    return canonical(first) == canonical(second);
}

int UsageError(const std::string& message) {
    std::fprintf(stderr, "quenlo-convert: %s\nTry 'quenlo-convert --help' for more information.\n",
                 message.c_str());
    return kExitUsage;
}

// Fills options from the arguments; returns -1 to go on, else the exit status.
int ParseArguments(int argc, char** argv, TOptions& options) {
    std::vector<std::string> operands;
    bool onlyOperands = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (onlyOperands || arg == "-" || arg.empty() || arg[0] != '-') {
            operands.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyOperands = true;
            continue;
        }
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            return kExitOk;
        }
        if (arg == "--version") {
            std::printf("quenlo-convert %s\n", QUENLO_VERSION);
            return kExitOk;
        }
        if (arg == "--check") {
            options.Check = true;
            continue;
        }
        std::string* target = nullptr;
        std::string_view value;
        bool inlineValue = false;
        for (auto [shortName, longName, field] :
             {std::tuple{std::string_view("-d"), "--database", &options.Database},
              std::tuple{std::string_view("-t"), "--table", &options.Table},
              std::tuple{std::string_view(), "--charset", &options.Charset},
              std::tuple{std::string_view(), "--skip-invalid", &options.Rejects}}) {
            std::string_view longPrefix = longName;
            if ((!shortName.empty() && arg == shortName) || arg == longName) {
                target = field;
            } else if (arg.starts_with(longPrefix) && arg.size() > longPrefix.size() &&
                       arg[longPrefix.size()] == '=') {
                target = field;
                value = arg.substr(longPrefix.size() + 1);
                inlineValue = true;
            } else if (!shortName.empty() && arg.starts_with(shortName) && arg.size() > 2 &&
                       arg[1] != '-') {
                target = field;
                value = arg.substr(2);
                inlineValue = true;
            }
            if (target != nullptr) {
                break;
            }
        }
        if (target == nullptr) {
            return UsageError("unknown option '" + std::string(arg) + "'");
        }
        if (!inlineValue) {
            if (i + 1 >= argc) {
                return UsageError("option '" + std::string(arg) + "' needs a value");
            }
            value = argv[++i];
        }
        *target = value;
        if (target == &options.Table) {
            options.TableGiven = true;
        }
    }
    if (!options.Charset.empty() && options.Charset != "auto") {
        if (!IsIdentifier(options.Charset)) {
            return UsageError("invalid character set name '" + Visible(options.Charset) + "'");
        }
        if (const char* reason = RefuseCharset(options.Charset)) {
            return UsageError("character set '" + options.Charset + "' refused: " + reason);
        }
    }
    if (options.Check) {
        if (!options.Rejects.empty()) {
            return UsageError("--check writes nothing; it cannot be used with --skip-invalid");
        }
        if (operands.size() != 1) {
            return UsageError("--check expects INPUT only, got " + std::to_string(operands.size()) +
                              " file name(s)");
        }
        options.Input = operands[0];
        return -1;
    }
    if (!options.TableGiven) {
        return UsageError("the table name is missing (-t NAME)");
    }
    if (operands.size() != 2) {
        return UsageError("expected INPUT and OUTPUT, got " + std::to_string(operands.size()) +
                          " file name(s)");
    }
    options.Input = operands[0];
    options.Output = operands[1];
    if (!options.Rejects.empty()) {
        if (options.Rejects == "-") {
            return UsageError("REJECTS must be a file");
        }
        if (SameFile(options.Rejects, options.Input) ||
            (options.Output != "-" && SameFile(options.Rejects, options.Output))) {
            return UsageError("REJECTS must be a file other than INPUT and OUTPUT");
        }
    }
    return -1;
}

// A progress bar on standard error, redrawn at most ten times a second.
class TProgressBar {
public:
    explicit TProgressBar(bool shown) : FShown(shown) {}

    void Show(std::int64_t position, std::int64_t max) {
        if (!FShown) {
            return;
        }
        auto now = std::chrono::steady_clock::now();
        if (now - FLastDrawn < std::chrono::milliseconds(100) && position <= max) {
            return;
        }
        FLastDrawn = now;
        if (max < 0) {
            std::fprintf(stderr, "\r%lld lines", static_cast<long long>(position));
            FDrawn = true;
            return;
        }
        int percent =
            max > 0 ? static_cast<int>(std::min<std::int64_t>(position, max) * 100 / max) : 100;
        constexpr int kWidth = 40;
        std::string bar(static_cast<std::size_t>(kWidth), ' ');
        bar.replace(0, static_cast<std::size_t>(percent * kWidth / 100),
                    static_cast<std::size_t>(percent * kWidth / 100), '#');
        std::fprintf(stderr, "\r[%s] %3d%%", bar.c_str(), percent);
        FDrawn = true;
    }

    void Clear() {
        if (FDrawn) {
            std::fprintf(stderr, "\r%*s\r", 48, "");
            FDrawn = false;
        }
    }

private:
    bool FShown;
    bool FDrawn = false;
    std::chrono::steady_clock::time_point FLastDrawn{};
};

// "1 record", "2 records".
std::string Count(std::int64_t number, const char* one, const char* many) {
    return std::to_string(number) + " " + (number == 1 ? one : many);
}

std::string Trimmed(std::string_view text) {
    while (!text.empty() && IsWhite(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsWhite(text.back())) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

// The line with the given 0-based index in a record's bytes.
std::string_view LineOf(std::string_view text, std::int64_t index) {
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (index == 0 || end == std::string_view::npos) {
            return text.substr(start, end == std::string_view::npos ? end : end - start);
        }
        start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
        --index;
    }
}

// The records --skip-invalid leaves out, copied as they stood in the export, each closed by
// "*****" so that the file can be fixed and converted again. Put in place only with the script.
class TRejectsFile {
public:
    void Create(const std::string& fileName) { FFile.Create(fileName); }

    void Add(const TRejectedRecord& record) {
        ++FCount;
        std::string_view text = record.Text;
        // The record's own line break, so that the closing line fits in.
        std::string_view lineBreak = "\r\n";
        if (std::size_t at = text.find_first_of("\r\n"); at != std::string_view::npos) {
            lineBreak = text[at] == '\n'                               ? "\n"
                        : at + 1 < text.size() && text[at + 1] == '\n' ? "\r\n"
                                                                       : "\r";
        }
        FFile.Write(text);
        if (!text.empty() && text.back() != '\n' && text.back() != '\r') {
            FFile.Write(lineBreak); // the last line of the input had no break
        }
        FFile.Write("*****");
        FFile.Write(lineBreak);
    }

    void Commit() { FFile.Commit(); }
    std::int64_t Count() const { return FCount; }

private:
    TOutputFile FFile;
    std::int64_t FCount = 0;
};

// --check: every problem on standard output as LINE: REASON: TEXT, then a summary.
int RunCheck(const TOptions& options) {
    bool failed = false;
    if (options.TableGiven) {
        std::string table = Trimmed(options.Table);
        if (table.empty() || !IsTableName(table)) {
            std::fprintf(stderr, "quenlo-convert: invalid table name \"%s\"\n",
                         Visible(table).c_str());
            failed = true;
        }
    }
    if (std::string database = Trimmed(options.Database);
        !database.empty() && !IsIdentifier(database)) {
        std::fprintf(stderr, "quenlo-convert: invalid database name \"%s\"\n",
                     Visible(database).c_str());
        failed = true;
    }

    TExportCheck check;
    check.OnProblem = [](const TCheckProblem& problem) {
        std::printf("%lld: %.*s: %s\n", static_cast<long long>(problem.Line),
                    static_cast<int>(problem.Reason.size()), problem.Reason.data(),
                    Visible(problem.Text).c_str());
    };
    TCheckSummary summary;
    std::string charset;
    try {
        summary = check.Check(options.Input);
        if (options.Charset == "auto") {
            charset = DetectCharset(options.Input);
        }
    } catch (const std::exception& error) {
        std::fflush(stdout);
        std::fprintf(stderr, "quenlo-convert: %s\n", error.what());
        return kExitFailed;
    }

    std::string line = Count(summary.Lines, "line", "lines") + ", " +
                       Count(summary.Records, "record", "records") + ", " +
                       Count(summary.FieldLines, "field line", "field lines") + ": ";
    if (summary.Clean()) {
        line += "no problems";
    } else {
        line += Count(summary.RefusedLines, "refused line", "refused lines") + " (in " +
                Count(summary.RefusedRecords, "record", "records") + "), " +
                Count(summary.RepeatedColumns, "column", "columns") + " specified twice";
    }
    std::printf("%s\n", line.c_str());
    if (options.Charset == "auto") {
        std::printf("character set: %s\n",
                    charset.empty() ? "plain ASCII, no SET NAMES needed" : charset.c_str());
    }
    return failed || !summary.Clean() ? kExitFailed : kExitOk;
}

} // namespace

int main(int argc, char** argv) {
    TOptions options;
    if (int status = ParseArguments(argc, argv, options); status >= 0) {
        return status;
    }
    if (options.Check) {
        return RunCheck(options);
    }

    const bool terminal = isatty(STDERR_FILENO) == 1;
    TProgressBar progress(terminal);
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);

    TDQuenlo converter;
    converter.RUSMARCFileName = options.Input;
    converter.MySQLFileName = options.Output == "-" ? "standard output" : options.Output;
    converter.DatabaseName = options.Database;
    converter.TableName = options.Table;
    if (options.Output == "-") {
        converter.OutputStream = stdout;
    }
    // Without a terminal there is no progress to show, and no need to count the lines for it.
    converter.CountLines = terminal;
    converter.OnProcess = [&progress](std::int64_t position, std::int64_t max) {
        if (gInterrupted != 0) {
            throw EInterrupted{};
        }
        progress.Show(position, max);
        return false;
    };
    TRejectsFile rejects;
    if (!options.Rejects.empty()) {
        converter.OnReject = [&rejects, &progress](const TRejectedRecord& record) {
            rejects.Add(record);
            progress.Clear();
            std::string line = Visible(LineOf(record.Text, record.Line - record.FirstLine));
            std::fprintf(
                stderr, "quenlo-convert: skipped the record at line %lld: line %lld: %.*s: %s\n",
                static_cast<long long>(record.FirstLine), static_cast<long long>(record.Line),
                static_cast<int>(record.Reason.size()), record.Reason.data(), line.c_str());
        };
    }

    auto started = std::chrono::steady_clock::now();
    int result = 0;
    try {
        if (options.Charset == "auto") {
            try {
                converter.CharsetName = DetectCharset(options.Input);
            } catch (const EQuenloError& error) {
                std::fprintf(stderr, "quenlo-convert: %s; name it with --charset NAME\n",
                             error.what());
                return kExitFailed;
            }
        } else {
            converter.CharsetName = options.Charset;
        }
        if (!options.Rejects.empty()) {
            rejects.Create(options.Rejects);
        }
        result = converter.Convert();
        if (result >= 0 && !options.Rejects.empty()) {
            rejects.Commit();
        }
    } catch (const EInterrupted&) {
        progress.Clear();
        std::fputs("quenlo-convert: interrupted; nothing was written\n", stderr);
        return kExitInterrupted;
    } catch (const std::exception& error) {
        progress.Clear();
        std::fprintf(stderr, "quenlo-convert: %s\n", error.what());
        return kExitFailed;
    }
    progress.Clear();
    if (result < 0) {
        std::fputs("quenlo-convert: the table name is blank\n", stderr);
        return kExitFailed;
    }
    if (terminal) {
        std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - started;
        std::fprintf(stderr, "quenlo-convert: %lld records, %lld lines, %llu bytes in %.2f s\n",
                     static_cast<long long>(converter.RecordCount()),
                     static_cast<long long>(converter.LineCount()),
                     static_cast<unsigned long long>(converter.BytesWritten()), seconds.count());
    }
    if (rejects.Count() > 0) {
        std::fprintf(stderr, "quenlo-convert: %s skipped, copied to %s\n",
                     Count(rejects.Count(), "record", "records").c_str(), options.Rejects.c_str());
        return kExitSkipped;
    }
    return kExitOk;
}
