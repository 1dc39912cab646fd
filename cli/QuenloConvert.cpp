// quenlo-convert: the command-line converter, for batch work and scripts.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "DQuenlo.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;

constexpr const char* kUsage =
    "Usage: quenlo-convert [-d|--database NAME] -t|--table NAME INPUT OUTPUT\n"
    "Converts a text export of RUSMARC records into a MySQL script.\n"
    "\n"
    "  -d, --database NAME  start the script with \"USE NAME;\"\n"
    "  -t, --table NAME     table that receives one row per record (NAME or DB.NAME)\n"
    "      --help           show this text and exit\n"
    "      --version        show the version and exit\n"
    "\n"
    "INPUT is the export; OUTPUT is the script to write, or - for standard output.\n"
    "An existing OUTPUT file is replaced only when the whole script has been written.\n"
    "Exit status: 0 done, 1 conversion failed, 2 usage error, 130 interrupted.\n";

volatile std::sig_atomic_t gInterrupted = 0;

extern "C" void OnInterrupt(int) { gInterrupted = 1; }

struct EInterrupted {};

struct TOptions {
    std::string Database;
    std::string Table;
    bool TableGiven = false;
    std::string Input;
    std::string Output;
};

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
        std::string* target = nullptr;
        std::string_view value;
        bool inlineValue = false;
        for (auto [shortName, longName, field] :
             {std::tuple{"-d", "--database", &options.Database},
              std::tuple{"-t", "--table", &options.Table}}) {
            std::string_view longPrefix = longName;
            if (arg == shortName || arg == longName) {
                target = field;
            } else if (arg.starts_with(longPrefix) && arg.size() > longPrefix.size() &&
                       arg[longPrefix.size()] == '=') {
                target = field;
                value = arg.substr(longPrefix.size() + 1);
                inlineValue = true;
            } else if (arg.starts_with(shortName) && arg.size() > 2 && arg[1] != '-') {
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
    if (!options.TableGiven) {
        return UsageError("the table name is missing (-t NAME)");
    }
    if (operands.size() != 2) {
        return UsageError("expected INPUT and OUTPUT, got " + std::to_string(operands.size()) +
                          " file name(s)");
    }
    options.Input = operands[0];
    options.Output = operands[1];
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
        int percent = max > 0 ? static_cast<int>(std::min<std::int64_t>(position, max) * 100 / max)
                              : 100;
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

} // namespace

int main(int argc, char** argv) {
    TOptions options;
    if (int status = ParseArguments(argc, argv, options); status >= 0) {
        return status;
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
    converter.OnProcess = [&progress](std::int64_t position, std::int64_t max) {
        if (gInterrupted != 0) {
            throw EInterrupted{};
        }
        progress.Show(position, max);
        return false;
    };

    auto started = std::chrono::steady_clock::now();
    int result = 0;
    try {
        result = converter.Convert();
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
    if (gInterrupted != 0) {
        // Interrupted after the last report: the script is complete, but the user asked to stop.
        std::fputs("quenlo-convert: interrupted\n", stderr);
        return kExitInterrupted;
    }
    if (terminal) {
        std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - started;
        std::fprintf(stderr, "quenlo-convert: %lld records, %lld lines, %llu bytes in %.2f s\n",
                     static_cast<long long>(converter.RecordCount()),
                     static_cast<long long>(converter.LineCount()),
                     static_cast<unsigned long long>(converter.BytesWritten()), seconds.count());
    }
    return kExitOk;
}
