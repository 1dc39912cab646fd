#include "Options.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <tuple>
#include <vector>

#include "Messages.h"
#include "quenlo/Charset.h"
#include "quenlo/DQuenlo.h"
#include "quenlo/Files.h"
#include "quenlo/Names.h"
#include "quenlo/ScriptNames.h"

using namespace quenlo;

namespace {

constexpr const char* kUsage =
    "Usage: quenlo-convert [OPTIONS] -t|--table NAME INPUT OUTPUT\n"
    "   or: quenlo-convert --load [OPTIONS] [CONNECTION] -t|--table NAME INPUT\n"
    "   or: quenlo-convert --check [--charset NAME|auto] INPUT\n"
    "Converts a text export of RUSMARC records into a MySQL script, or loads it into a\n"
    "MariaDB or MySQL server.\n"
    "\n"
    "  -d, --database NAME     start the script with \"USE NAME;\"\n"
    "  -t, --table NAME        table that receives one row per record (NAME or DB.NAME)\n"
    "      --charset NAME|auto\n"
    "                          start the script with \"SET NAMES NAME;\" so that the\n"
    "                          server reads the export's bytes in their own character set;\n"
    "                          auto tells ASCII (no line), UTF-8 (utf8mb4), CP1251, CP866,\n"
    "                          KOI8-R and KOI8-U apart, or refuses when it cannot be sure\n"
    "      --list-charsets     list the NAMEs --charset accepts and exit\n"
    "      --join-repeated SEP\n"
    "                          join the values of a column that a record sets more than\n"
    "                          once into one value, SEP between them (without it, such a\n"
    "                          record is refused)\n"
    "      --transaction       put the INSERTs in one transaction (START TRANSACTION; ...\n"
    "                          COMMIT;), so that a load that fails or is cut short leaves\n"
    "                          InnoDB tables as they were\n"
    "      --extended-insert   put consecutive records in multi-row statements,\n"
    "                          INSERT INTO t (c1, c2) VALUES (...), (...); DEFAULT where a\n"
    "                          record lacks a column\n"
    "      --max-statement BYTES\n"
    "                          longest multi-row statement, suffix K or M allowed\n"
    "                          (default 1M, at most 16M); a larger record goes alone\n"
    "      --create-table      start the script with CREATE TABLE IF NOT EXISTS, its columns\n"
    "                          and their types read from the whole export first (an INPUT\n"
    "                          that is a pipe is copied to a temporary file for that)\n"
    "      --skip-invalid REJECTS\n"
    "                          leave out every record holding a line that is not one\n"
    "                          assignment, copy it unchanged to the file REJECTS and go on\n"
    "      --load              load the records into the server's table in one transaction\n"
    "                          instead of writing a script: all of them or, after a\n"
    "                          refusal, Ctrl-C or a lost connection, none; with\n"
    "                          --skip-invalid, the records the server refuses go to\n"
    "                          REJECTS too\n"
    "      --allow-non-transactional\n"
    "                          with --load, load into a table that cannot roll back (MyISAM,\n"
    "                          Aria, MEMORY): a failed load leaves the rows before it\n"
    "      --check             read INPUT only and list every line the conversion would\n"
    "                          refuse and every column set again in a record\n"
    "      --help              show this text and exit\n"
    "      --version           show the version and exit\n"
    "\n"
    "CONNECTION, for --load, as the mysql client has it:\n"
    "  -h, --host NAME  -P, --port N  -S, --socket PATH  -u, --user NAME\n"
    "      --protocol=TCP|SOCKET\n"
    "                          how to reach the server: a host of localhost (or none)\n"
    "                          means its socket, and the port is then not used, unless\n"
    "                          --protocol=TCP is given\n"
    "  -p, --password[=PASSWORD]\n"
    "                          asked for without echo when no PASSWORD is given\n"
    "      --defaults-file FILE  read this option file instead of the usual ones\n"
    "      --no-defaults       read no option file (else their [client] group)\n"
    "      --ssl               require TLS, with the server's certificate checked\n"
    "      --ssl-ca FILE  --ssl-capath DIR  --ssl-cert FILE  --ssl-key FILE\n"
    "                          TLS with these (each also requires TLS)\n"
    "\n"
    "INPUT is the export, or - for standard input (a file named - is ./-); OUTPUT is the\n"
    "script to write, or - for standard output.\n"
    "An existing OUTPUT file is replaced only when the whole script has been written.\n"
    "\n"
    "Examples:\n"
    "  quenlo-convert --check books.txt\n"
    "  quenlo-convert -t books --skip-invalid rejects.txt books.txt books.sql\n"
    "  quenlo-convert -d lib -t books --charset auto books.txt books.sql\n"
    "  quenlo-convert -t books --transaction --extended-insert books.txt - | mysql lib\n"
    "  quenlo-convert -t books --create-table --charset auto books.txt - | mysql lib\n"
    "  quenlo-convert --load -u librarian -p -d lib -t books books.txt\n"
    "\n"
    "Exit status: 0 done (with --check: no problems), 1 conversion or load failed\n"
    "(with --check: problems found), 2 usage error, 3 done but records were skipped\n"
    "(--skip-invalid), 4 --load lost the connection after its COMMIT was sent, so whether\n"
    "the rows were loaded is unknown, 128 + N stopped by signal N (130 for Ctrl-C).\n";

int UsageError(const std::string& message) {
    std::fprintf(stderr, "quenlo-convert: %s\nTry 'quenlo-convert --help' for more information.\n",
                 message.c_str());
    return kExitUsage;
}

// A number of bytes, with K or M for binary kilo- and megabytes; 0 when it is not one.
std::size_t ParseBytes(std::string_view text) {
    std::size_t unit = 1;
    if (!text.empty() && (text.back() == 'K' || text.back() == 'k')) {
        unit = std::size_t{1} << 10;
    } else if (!text.empty() && (text.back() == 'M' || text.back() == 'm')) {
        unit = std::size_t{1} << 20;
    }
    if (unit > 1) {
        text.remove_suffix(1);
    }
    constexpr std::size_t kCeiling = TDQuenlo::kMaxStatementLimit;
    std::size_t number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return 0;
        }
        number = std::min(number * 10 + static_cast<std::size_t>(c - '0'), kCeiling + 1);
    }
    return text.empty() ? 0 : std::min(number * unit, kCeiling + 1);
}

// --max-statement, read and checked.
std::optional<int> TakeStatementSize(TOptions& options) {
    options.MaxStatement = TDQuenlo::kDefaultMaxStatement;
    if (options.MaxStatementText.empty()) {
        return std::nullopt;
    }
    if (!options.ExtendedInsert && !options.Load) {
        return UsageError("--max-statement needs --extended-insert or --load");
    }
    options.MaxStatement = ParseBytes(options.MaxStatementText);
    if (options.MaxStatement == 0 || options.MaxStatement > TDQuenlo::kMaxStatementLimit) {
        return UsageError("invalid statement size '" + Visible(options.MaxStatementText) +
                          "': give 1 to 16M bytes (16M is the client's default " +
                          "max_allowed_packet)");
    }
    return std::nullopt;
}

// A value that is empty, as an unset shell variable gives, is a mistake rather than the option
// left out. An empty separator is one too: the joined values would run together, and could not
// be told apart again.
int EmptyValue(std::string_view arg, bool separator) {
    const std::string name = Visible(arg.substr(0, arg.find('=')));
    if (separator) {
        return UsageError("option '" + name +
                          "' needs a separator that is not empty, such as '; '");
    }
    return UsageError("option '" + name + "' needs a value that is not empty");
}

// "auto" in any letter case, as character set names are.
bool IsAuto(std::string_view name) {
    return EqualsNoCase(name, "auto");
}

// Points the option arg names at its field in options and finds its value, when it has one
// inline ("--table=books", "-tbooks"). False for an unknown option.
bool FindOption(std::string_view arg, TOptions& options, std::string& joinRepeated,
                std::string*& field, std::optional<std::string_view>& value) {
    for (auto [shortName, longName, target] :
         {std::tuple{std::string_view("-d"), std::string_view("--database"), &options.Database},
          std::tuple{std::string_view("-t"), std::string_view("--table"), &options.Table},
          std::tuple{std::string_view(), std::string_view("--charset"), &options.Charset},
          std::tuple{std::string_view(), std::string_view("--skip-invalid"), &options.Rejects},
          std::tuple{std::string_view(), std::string_view("--join-repeated"), &joinRepeated},
          std::tuple{std::string_view(), std::string_view("--max-statement"),
                     &options.MaxStatementText},
          std::tuple{std::string_view("-h"), std::string_view("--host"), &options.Connection.Host},
          std::tuple{std::string_view("-P"), std::string_view("--port"), &options.PortText},
          std::tuple{std::string_view("-S"), std::string_view("--socket"),
                     &options.Connection.Socket},
          std::tuple{std::string_view(), std::string_view("--protocol"), &options.ProtocolText},
          std::tuple{std::string_view("-u"), std::string_view("--user"), &options.Connection.User},
          std::tuple{std::string_view(), std::string_view("--defaults-file"),
                     &options.Connection.DefaultsFile},
          std::tuple{std::string_view(), std::string_view("--ssl-ca"), &options.Connection.SslCa},
          std::tuple{std::string_view(), std::string_view("--ssl-capath"),
                     &options.Connection.SslCaPath},
          std::tuple{std::string_view(), std::string_view("--ssl-cert"),
                     &options.Connection.SslCert},
          std::tuple{std::string_view(), std::string_view("--ssl-key"),
                     &options.Connection.SslKey}}) {
        field = target;
        if ((!shortName.empty() && arg == shortName) || arg == longName) {
            return true;
        }
        if (arg.starts_with(longName) && arg.size() > longName.size() &&
            arg[longName.size()] == '=') {
            value = arg.substr(longName.size() + 1);
            return true;
        }
        if (!shortName.empty() && arg.starts_with(shortName) && arg.size() > 2 && arg[1] != '-') {
            value = arg.substr(2);
            return true;
        }
    }
    return false;
}

// The file operands, once the options are read.
std::optional<int> TakeOperands(const std::vector<std::string>& operands, TOptions& options) {
    if (options.Check) {
        for (auto [given, name] : {std::pair{!options.Rejects.empty(), "--skip-invalid"},
                                   std::pair{options.Load, "--load"},
                                   std::pair{options.JoinRepeated.has_value(), "--join-repeated"},
                                   std::pair{options.Transaction, "--transaction"},
                                   std::pair{options.ExtendedInsert, "--extended-insert"},
                                   std::pair{options.CreateTable, "--create-table"}}) {
            if (given) {
                return UsageError(std::string("--check writes nothing; it cannot be used with ") +
                                  name);
            }
        }
        if (operands.size() != 1) {
            return UsageError("--check expects INPUT only, got " + std::to_string(operands.size()) +
                              " file name(s)");
        }
    } else {
        if (!options.TableGiven) {
            return UsageError("the table name is missing (-t NAME)");
        }
        if (options.Load) {
            if (operands.size() != 1) {
                return UsageError("--load expects INPUT only, got " +
                                  std::to_string(operands.size()) + " file name(s)");
            }
        } else if (operands.size() != 2) {
            return UsageError("expected INPUT and OUTPUT, got " + std::to_string(operands.size()) +
                              " file name(s)");
        }
        if (!options.Load) {
            options.Output = operands[1];
        }
    }
    options.Input = operands[0] == "-" ? kStandardInputName : operands[0];
    if (!options.Rejects.empty()) {
        // Rejected lines are the export's text, not SQL: where the script goes, a reader such as
        // mysql would run them.
        const TSameness asOutput =
            options.Output.empty() ? TSameness::Apart : Sameness(options.Rejects, options.Output);
        if (options.Rejects == "-" || asOutput == TSameness::SameStream) {
            return UsageError("REJECTS must be a file");
        }
        // Reading from the terminal that shows the rejects harms nothing; writing over the
        // export does.
        if (asOutput == TSameness::SameFile ||
            Sameness(options.Rejects, options.Input) == TSameness::SameFile) {
            return UsageError("REJECTS must be a file other than INPUT and OUTPUT");
        }
    }
    return std::nullopt;
}

// --help, --version and --list-charsets print what they ask for and end the program: its exit
// status when arg is one of them.
std::optional<int> ShowAndExit(std::string_view arg) {
    if (arg == "--help") {
        std::fputs(kUsage, stdout);
    } else if (arg == "--version") {
        std::printf("quenlo-convert %s\nCopyright (c) 2026 the Quenlo developers. MIT License.\n",
                    QUENLO_VERSION);
    } else if (arg == "--list-charsets") {
        for (std::string_view name : AcceptedCharsets()) {
            std::printf("%.*s\n", static_cast<int>(name.size()), name.data());
        }
    } else {
        return std::nullopt;
    }
    return FinishStandardOutput(kExitOk);
}

// An option without a value: false when arg is none.
bool TakeFlag(std::string_view arg, TOptions& options) {
    for (auto [name, flag] :
         {std::pair{"--check", &options.Check}, std::pair{"--transaction", &options.Transaction},
          std::pair{"--extended-insert", &options.ExtendedInsert},
          std::pair{"--create-table", &options.CreateTable}, std::pair{"--load", &options.Load},
          std::pair{"--allow-non-transactional", &options.AllowNonTransactional},
          std::pair{"--ssl", &options.Connection.RequireTls},
          std::pair{"--ssl-verify-server-cert", &options.Connection.RequireTls}}) {
        if (arg == name) {
            *flag = true;
            return true;
        }
    }
    if (arg == "--no-defaults") {
        options.Connection.ReadOptionFiles = false;
        return true;
    }
    return false;
}

// -p and --password take their value only inline, as the mysql client's do: without one, the
// password is asked for. False when arg is neither.
bool TakePassword(std::string_view arg, TOptions& options) {
    if (arg == "-p" || arg == "--password") {
        options.Connection.PromptPassword = true;
        return true;
    }
    const std::size_t at = InlinePasswordAt(arg);
    if (at == 0) {
        return false;
    }
    options.Connection.Password = std::string(arg.substr(at));
    options.Connection.PromptPassword = false;
    return true;
}

// --protocol, TCP or SOCKET in any letter case, as the mysql client takes it.
std::optional<int> TakeProtocol(TOptions& options) {
    using TProtocol = TConnection::TProtocol;
    if (options.ProtocolText.empty()) {
        return std::nullopt;
    }
    for (auto [name, protocol] :
         {std::pair{"tcp", TProtocol::Tcp}, std::pair{"socket", TProtocol::Socket}}) {
        if (EqualsNoCase(options.ProtocolText, name)) {
            options.Connection.Protocol = protocol;
            return std::nullopt;
        }
    }
    return UsageError("invalid protocol '" + Visible(options.ProtocolText) +
                      "': give TCP or SOCKET");
}

// The connection's options, which only --load uses.
std::optional<int> TakeConnection(TOptions& options) {
    const TConnection& connection = options.Connection;
    const bool given =
        !connection.Host.empty() || !options.PortText.empty() || !connection.Socket.empty() ||
        !options.ProtocolText.empty() || !connection.User.empty() || connection.Password ||
        connection.PromptPassword || !connection.DefaultsFile.empty() ||
        !connection.ReadOptionFiles || connection.WantsTls() || options.AllowNonTransactional;
    if (given && !options.Load) {
        return UsageError("the connection's options and --allow-non-transactional need --load");
    }
    if (!options.PortText.empty()) {
        unsigned long port = 0;
        for (char c : options.PortText) {
            port = c >= '0' && c <= '9'
                       ? std::min(port * 10 + static_cast<unsigned>(c - '0'), 65536UL)
                       : 65536UL;
        }
        if (port == 0 || port > 65535) {
            // A value that is not a number may be a password typed after -P instead of -p.
            const bool number =
                options.PortText.find_first_not_of("0123456789") == std::string::npos;
            return UsageError(number ? "invalid port '" + options.PortText + "': give 1 to 65535"
                                     : std::string("invalid port: give a number from 1 to 65535"));
        }
        options.Connection.Port = static_cast<unsigned>(port);
    }
    return TakeProtocol(options);
}

// What a message may show of an option that is not known: never a value that may follow it, as
// a mistyped -pSECRET (-oSECRET) or --password=SECRET would hold. A short option is its letter,
// a long one its name before "=", and one that starts as --password does, that word and "...".
std::string UnknownOptionName(std::string_view arg) {
    if (!arg.starts_with("--")) {
        return std::string(arg.substr(0, 2));
    }
    arg = arg.substr(0, arg.find('='));
    constexpr std::string_view kPassword = "--password";
    return arg.starts_with(kPassword) ? std::string(kPassword) + "..." : std::string(arg);
}

// The option arguments[i] with its value, inline or the next argument (i then moves on to it).
// An exit status when the option is unknown or its value missing or empty.
std::optional<int> TakeValue(const std::vector<std::string>& arguments, std::size_t& i,
                             TOptions& options, std::string& joinRepeated) {
    const std::string_view arg = arguments[i];
    std::string* field = nullptr;
    std::optional<std::string_view> value;
    if (!FindOption(arg, options, joinRepeated, field, value)) {
        return UsageError("unknown option '" + Visible(UnknownOptionName(arg)) + "'");
    }
    if (!value) {
        if (i + 1 >= arguments.size()) {
            return UsageError("option '" + Visible(arg) + "' needs a value");
        }
        value = arguments[++i];
    }
    if (value->empty() && field != &options.Database && field != &options.Table) {
        return EmptyValue(arg, field == &joinRepeated);
    }
    *field = *value;
    options.TableGiven = options.TableGiven || field == &options.Table;
    if (field == &joinRepeated) {
        options.JoinRepeated = joinRepeated;
    }
    return std::nullopt;
}

// --charset, "auto" in any letter case or a name the script may use.
std::optional<int> TakeCharset(TOptions& options) {
    if (IsAuto(options.Charset)) {
        options.Charset = "auto";
    } else if (!options.Charset.empty()) {
        if (std::optional<std::string> refused = RefusedName("", "", options.Charset)) {
            return UsageError(*refused +
                              "; 'quenlo-convert --list-charsets' lists the accepted names");
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<int> ParseArguments(const std::vector<std::string>& arguments, TOptions& options) {
    std::vector<std::string> operands;
    std::string joinRepeated;
    bool onlyOperands = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string_view arg = arguments[i];
        if (onlyOperands || arg == "-" || arg.empty() || arg[0] != '-') {
            operands.emplace_back(arg);
        } else if (arg == "--") {
            onlyOperands = true;
        } else if (std::optional<int> status = ShowAndExit(arg)) {
            return status;
        } else if (!TakePassword(arg, options) && !TakeFlag(arg, options)) {
            if (std::optional<int> failed = TakeValue(arguments, i, options, joinRepeated)) {
                return failed;
            }
        }
    }
    if (std::optional<int> status = TakeCharset(options)) {
        return status;
    }
    if (std::optional<int> status = TakeStatementSize(options)) {
        return status;
    }
    if (std::optional<int> status = TakeConnection(options)) {
        return status;
    }
    return TakeOperands(operands, options);
}

std::size_t InlinePasswordAt(std::string_view arg) {
    constexpr std::string_view kLong = "--password=";
    if (arg.starts_with(kLong)) {
        return kLong.size();
    }
    return arg.starts_with("-p") && arg.size() > 2 && arg[2] != '-' ? 2 : 0;
}
