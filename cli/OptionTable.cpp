/*
 * Keeps the options as one compile-time table, which serves both the lookup of an argument and the
 * texts of --help and --list-options. FindOption hands back the matching entry with its inline
 * value; the parser then calls the entry's Set, which stores the value in TOptions, or its Show,
 * which prints and returns the exit status. The Set functions check nothing: sizes, ports,
 * protocols and character set names are judged once all arguments are read, so that options may
 * come in any order.
 */
#include "OptionTable.h"

#include <cstdio>
#include <string>

#include "Messages.h"
#include "quenlo/Charset.h"

using namespace quenlo;

namespace {

// The lines of --help before the options, and after them.
constexpr std::string_view kHelpHead =
    "Usage: quenlo-convert [OPTIONS] -t|--table NAME INPUT OUTPUT\n"
    "   or: quenlo-convert --load [OPTIONS] [CONNECTION] -t|--table NAME INPUT\n"
    "   or: quenlo-convert --check [--charset NAME|auto] INPUT\n"
    "Converts a text export of RUSMARC records into a MySQL script, or loads it into a\n"
    "MariaDB or MySQL server.\n"
    "\n";
constexpr std::string_view kHelpConnection =
    "\n"
    "CONNECTION, for --load, as the mysql client has it:\n";
constexpr std::string_view kHelpTail =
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

// The option files are where the client library of each system reads them.
#ifdef _WIN32
constexpr const char* kNoDefaultsHelp =
    "read no option file (else the [client] group of my.ini and\n"
    "my.cnf in the Windows folder, C:\\, the program's folder and\n"
    "%MARIADB_HOME%)";
#else
constexpr const char* kNoDefaultsHelp = "read no option file (else their [client] group)";
#endif

constexpr std::size_t kHelpColumn = 26;

// Field is a template argument, not a captured value, so each use is a plain function that the
// table's Set pointer can hold. The value must be present, which TakeOption sees to for options
// that require one.
template <std::string TOptions::*Field>
void SetText(TOptions& options, std::optional<std::string_view> value) {
    options.*Field = *value;
}

template <std::string TConnection::*Field>
void SetConnectionText(TOptions& options, std::optional<std::string_view> value) {
    options.Connection.*Field = *value;
}

// The value is ignored: TakeOption refuses a flag written with one, such as --load=yes, before Set
// is called.
template <bool TOptions::*Field> void SetFlag(TOptions& options, std::optional<std::string_view>) {
    options.*Field = true;
}

// Declared ahead because the table holds their addresses, while ShowHelp and ShowOptions in turn
// read the table.
int ShowHelp();
int ShowVersion();
int ShowCharsets();
int ShowOptions();

// The order here is the order in --help. An entry with TTakes::Shows needs a Show and any other a
// Set, since TakeOption calls them without a test for null.
constexpr TOptionSpec kOptions[] = {
    {.Name = "--database",
     .Short = 'd',
     .Takes = TTakes::MayBeEmpty,
     .Shown = " NAME",
     .Help = "start the script with \"USE NAME;\"",
     .Set = SetText<&TOptions::Database>},
    {.Name = "--table",
     .Short = 't',
     .Takes = TTakes::MayBeEmpty,
     .Shown = " NAME",
     .Help = "table that receives one row per record (NAME or DB.NAME)",
     .Set =
         [](TOptions& options, std::optional<std::string_view> value) {
             options.Table = *value;
             // Tells an empty name given with -t from no -t at all; the parser reports only the
             // second as missing.
             options.TableGiven = true;
         }},
    {.Name = "--charset",
     .Takes = TTakes::Value,
     .Shown = " NAME|auto",
     .Help = "start the script with \"SET NAMES NAME;\" so that the\n"
             "server reads the export's bytes in their own character set;\n"
             "auto tells ASCII (no line), UTF-8 (utf8mb4), CP1251, CP866,\n"
             "KOI8-R and KOI8-U apart, or refuses when it cannot be sure",
     .Set = SetText<&TOptions::Charset>},
    {.Name = "--list-charsets",
     .Takes = TTakes::Shows,
     .Help = "list the NAMEs --charset accepts and exit",
     .Show = ShowCharsets},
    {.Name = "--join-repeated",
     .Takes = TTakes::Separator,
     .Shown = " SEP",
     .Help = "join the values of a column that a record sets more than\n"
             "once into one value, SEP between them (without it, such a\n"
             "record is refused)",
     .Set = [](TOptions& options,
               std::optional<std::string_view> value) { options.JoinRepeated = *value; }},
    {.Name = "--transaction",
     .Help = "put the INSERTs in one transaction (START TRANSACTION; ...\n"
             "COMMIT;), so that a load that fails or is cut short leaves\n"
             "InnoDB tables as they were",
     .Set = SetFlag<&TOptions::Transaction>},
    {.Name = "--extended-insert",
     .Help = "put consecutive records in multi-row statements,\n"
             "INSERT INTO t (c1, c2) VALUES (...), (...); DEFAULT where a\n"
             "record lacks a column",
     .Set = SetFlag<&TOptions::ExtendedInsert>},
    {.Name = "--max-statement",
     .Takes = TTakes::Value,
     .Shown = " BYTES",
     .Help = "longest multi-row statement, suffix K or M allowed\n"
             "(default 1M, at most 16M); a larger record goes alone",
     .Set = SetText<&TOptions::MaxStatementText>},
    {.Name = "--create-table",
     .Help = "start the script with CREATE TABLE IF NOT EXISTS, its columns\n"
             "and their types read from the whole export first (an INPUT\n"
             "that is a pipe is copied to a temporary file for that)",
     .Set = SetFlag<&TOptions::CreateTable>},
    {.Name = "--skip-invalid",
     .Takes = TTakes::Value,
     .Shown = " REJECTS",
     .Help = "leave out every record holding a line that is not one\n"
             "assignment, copy it unchanged to the file REJECTS and go on",
     .Set = SetText<&TOptions::Rejects>},
    {.Name = "--load",
     .Help = "load the records into the server's table in one transaction\n"
             "instead of writing a script: all of them or, after a\n"
             "refusal, Ctrl-C or a lost connection, none; with\n"
             "--skip-invalid, the records the server refuses go to\n"
             "REJECTS too",
     .Set = SetFlag<&TOptions::Load>},
    {.Name = "--allow-non-transactional",
     .Help = "with --load, load into a table that cannot roll back (MyISAM,\n"
             "Aria, MEMORY): a failed load leaves the rows before it",
     .Set = SetFlag<&TOptions::AllowNonTransactional>},
    {.Name = "--check",
     .Help = "read INPUT only and list every line the conversion would\n"
             "refuse and every column set again in a record",
     .Set = SetFlag<&TOptions::Check>},
    {.Name = "--help", .Takes = TTakes::Shows, .Help = "show this text and exit", .Show = ShowHelp},
    {.Name = "--version",
     .Takes = TTakes::Shows,
     .Help = "show the version and exit",
     .Show = ShowVersion},
    {.Name = "--list-options",
     .Takes = TTakes::Shows,
     .Group = TGroup::Hidden,
     .Show = ShowOptions},
    {.Name = "--host",
     .Short = 'h',
     .Takes = TTakes::Value,
     .Shown = " NAME",
     .Group = TGroup::Connection,
     .Layout = TLayout::WithNext,
     .Set = SetConnectionText<&TConnection::Host>},
    {.Name = "--port",
     .Short = 'P',
     .Takes = TTakes::Value,
     .Shown = " N",
     .Group = TGroup::Connection,
     .Layout = TLayout::WithNext,
     .Set = SetText<&TOptions::PortText>},
    {.Name = "--socket",
     .Short = 'S',
     .Takes = TTakes::Value,
     .Shown = " PATH",
     .Group = TGroup::Connection,
     .Layout = TLayout::WithNext,
     .Set = SetConnectionText<&TConnection::Socket>},
    {.Name = "--user",
     .Short = 'u',
     .Takes = TTakes::Value,
     .Shown = " NAME",
     .Group = TGroup::Connection,
     .Set = SetConnectionText<&TConnection::User>},
    {.Name = "--protocol",
     .Takes = TTakes::Value,
     .Shown = "=TCP|SOCKET",
     .Help = "how to reach the server: a host of localhost (or none)\n"
             "means its socket, and the port is then not used, unless\n"
             "--protocol=TCP is given",
     .Group = TGroup::Connection,
     .Set = SetText<&TOptions::ProtocolText>},
    // Its value only inline, as the mysql client's: without one, the password is asked for.
    {.Name = "--password",
     .Short = 'p',
     .Takes = TTakes::Inline,
     .Shown = "[=PASSWORD]",
     .Help = "asked for without echo when no PASSWORD is given",
     .Group = TGroup::Connection,
     .Set =
         [](TOptions& options, std::optional<std::string_view> value) {
             // "--password=" holds an empty value, which counts as a password and asks for
             // nothing; only a bare -p or --password turns the prompt on. When the option is
             // repeated, the last one decides whether to ask.
             if (value) {
                 options.Connection.Password = std::string(*value);
                 options.Connection.PromptPassword = false;
             } else {
                 options.Connection.PromptPassword = true;
             }
         }},
    {.Name = "--defaults-file",
     .Takes = TTakes::Value,
     .Shown = " FILE",
     .Help = "read this option file instead of the usual ones",
     .Group = TGroup::Connection,
     .Layout = TLayout::Beside,
     .Set = SetConnectionText<&TConnection::DefaultsFile>},
    {.Name = "--no-defaults",
     .Help = kNoDefaultsHelp,
     .Group = TGroup::Connection,
     .Set = [](TOptions& options,
               std::optional<std::string_view>) { options.Connection.ReadOptionFiles = false; }},
    {.Name = "--ssl",
     .Help = "require TLS, with the server's certificate checked",
     .Group = TGroup::Connection,
     .Set = [](TOptions& options,
               std::optional<std::string_view>) { options.Connection.RequireTls = true; }},
    // The mysql client's name for the check that --ssl makes anyway.
    {.Name = "--ssl-verify-server-cert",
     .Help = "the same as --ssl",
     .Group = TGroup::Connection,
     .Set = [](TOptions& options,
               std::optional<std::string_view>) { options.Connection.RequireTls = true; }},
    {.Name = "--ssl-ca",
     .Takes = TTakes::Value,
     .Shown = " FILE",
     .Group = TGroup::Connection,
     .Layout = TLayout::WithNext,
     .Set = SetConnectionText<&TConnection::SslCa>},
    {.Name = "--ssl-capath",
     .Takes = TTakes::Value,
     .Shown = " DIR",
     .Group = TGroup::Connection,
     .Layout = TLayout::WithNext,
     .Set = SetConnectionText<&TConnection::SslCaPath>},
    {.Name = "--ssl-cert",
     .Takes = TTakes::Value,
     .Shown = " FILE",
     .Group = TGroup::Connection,
     .Layout = TLayout::WithNext,
     .Set = SetConnectionText<&TConnection::SslCert>},
    {.Name = "--ssl-key",
     .Takes = TTakes::Value,
     .Shown = " FILE",
     .Help = "TLS with these (each also requires TLS)",
     .Group = TGroup::Connection,
     .Set = SetConnectionText<&TConnection::SslKey>},
};

// A table the parser reads without doubt: every name a long one, and none given twice.
consteval bool NamesOnce() {
    // Each entry is held against those before it, so every pair is compared once. FindOption stops
    // at its first match, so a second entry of the same name could never be found.
    for (std::size_t i = 0; i < std::size(kOptions); ++i) {
        const TOptionSpec& option = kOptions[i];
        // A bare "--" is too short to be a name: ParseArguments takes it as the end of the
        // options.
        if (!option.Name.starts_with("--") || option.Name.size() < 3) {
            return false;
        }
        for (std::size_t j = 0; j < i; ++j) {
            // A Short of 0 means no short name, so any number of entries may have it.
            if (kOptions[j].Name == option.Name ||
                (option.Short != 0 && kOptions[j].Short == option.Short)) {
                return false;
            }
        }
    }
    return true;
}
static_assert(NamesOnce(), "an option without a long name, or a name given twice");

// The name as --help shows it, with its short name before it where it has one; the first on a
// line is lined up with the others that have one.
std::string HelpName(const TOptionSpec& option, bool first) {
    // "-t, " takes four characters, as many as the blanks that stand in for a missing short name,
    // so the long names line up.
    std::string name = option.Short != 0 ? std::string{'-', option.Short, ',', ' '}
                       : first           ? std::string(4, ' ')
                                         : std::string();
    return name.append(option.Name).append(option.Shown);
}

// The options of group as --help lists them.
std::string HelpOf(TGroup group) {
    std::string text;
    // Outlives one turn of the loop, because WithNext entries leave their names in it for the next
    // option. What is still here after the loop is dropped, so the last entry of a group must not
    // be WithNext.
    std::string line;
    for (const TOptionSpec& option : kOptions) {
        if (option.Group != group) {
            continue;
        }
        // An empty line marks the first name of a row. --host, --port, --socket and --user thus
        // gather into one row, and only --host can get the padding.
        line += "  " + HelpName(option, line.empty());
        if (option.Layout == TLayout::WithNext) {
            continue;
        }
        std::string_view help = option.Help;
        // An entry without help, such as --user, ends its row with the names alone.
        if (help.empty()) {
            text += line + '\n';
            line.clear();
            continue;
        }
        if (option.Layout == TLayout::Beside) {
            line += "  ";
        } else if (line.size() + 2 <= kHelpColumn) {
            // At least two blanks stay between name and help: "  -t, --table NAME" has 18
            // characters, 18 + 2 is within 26, and it is filled up to 26.
            line.resize(kHelpColumn, ' ');
        } else {
            // With --charset NAME|auto the line has 25 characters, and 25 + 2 is over 26, so the
            // name gets a row of its own and the help starts below it.
            text += line + '\n';
            line.assign(kHelpColumn, ' ');
        }
        // Each turn prints one line of the help and cuts it off. When no line break is left, end
        // is npos, substr takes the whole rest, and the loop stops after printing it.
        for (std::size_t end = help.find('\n');; end = help.find('\n')) {
            text += line;
            text += help.substr(0, end);
            text += '\n';
            if (end == std::string_view::npos) {
                break;
            }
            help.remove_prefix(end + 1);
            line.assign(kHelpColumn, ' ');
        }
        // Empty again, so that the next option counts as the first of its row.
        line.clear();
    }
    return text;
}

int ShowHelp() {
    const std::string text = std::string(kHelpHead) + HelpOf(TGroup::Conversion) +
                             std::string(kHelpConnection) + HelpOf(TGroup::Connection) +
                             std::string(kHelpTail);
    // The text holds no format to fill in, so fputs prints it as it stands, percent signs such as
    // those of %MARIADB_HOME% included.
    std::fputs(text.c_str(), stdout);
    return FinishStandardOutput(kExitOk);
}

int ShowVersion() {
    // QUENLO_VERSION goes to %s, so it must be defined as a string, not as a bare number.
    std::printf("quenlo-convert %s\nCopyright (c) 2026 the Quenlo developers. MIT License.\n",
                QUENLO_VERSION);
    return FinishStandardOutput(kExitOk);
}

int ShowCharsets() {
    for (std::string_view name : AcceptedCharsets()) {
        // A string_view need not end in a NUL byte, so its length goes along, as the int that %.*s
        // expects.
        std::printf("%.*s\n", static_cast<int>(name.size()), name.data());
    }
    return FinishStandardOutput(kExitOk);
}

// Every option the program takes, one name a line, the short name after the long: for the
// tests that hold --help and the pages to the program, so it is left out of --help.
int ShowOptions() {
    // Groups are not looked at, so the hidden --list-options is listed as well.
    for (const TOptionSpec& option : kOptions) {
        std::printf("%.*s\n", static_cast<int>(option.Name.size()), option.Name.data());
        if (option.Short != 0) {
            std::printf("-%c\n", option.Short);
        }
    }
    return FinishStandardOutput(kExitOk);
}

} // namespace

// Tries for each entry the exact name, then the long name with "=", then the short name with its
// value attached. Long names are not found by an abbreviation. The Value returned is a view into
// arg, so the argument's text must outlive it.
std::optional<TFound> FindOption(std::string_view arg) {
    for (const TOptionSpec& option : kOptions) {
        // The size is tested before arg[1] is read, as arg may be shorter than two characters.
        const bool isShort =
            option.Short != 0 && arg.size() >= 2 && arg[0] == '-' && arg[1] == option.Short;
        if (arg == option.Name || (isShort && arg.size() == 2)) {
            return TFound{&option, std::nullopt};
        }
        // The "=" must follow the name directly: --ssl-ca=FILE starts with --ssl too, but "-"
        // comes next, so the search goes on to --ssl-ca.
        if (arg.starts_with(option.Name) && arg.size() > option.Name.size() &&
            arg[option.Name.size()] == '=') {
            // In "--table=books" the name has 7 characters, so the value starts at 8. "--table="
            // gives an empty value, which the parser tells from none.
            return TFound{&option, arg.substr(option.Name.size() + 1)};
        }
        // "-p-x" is no password: the mysql client reads it so too.
        if (isShort && !(option.Takes == TTakes::Inline && arg[2] == '-')) {
            // Everything after the letter is the value, an "=" included: -tbooks gives "books",
            // -t=books gives "=books". The test above may read arg[2], because an argument of two
            // characters has already returned.
            return TFound{&option, arg.substr(2)};
        }
    }
    // "-p-x" ends here too, as no other entry has the letter p.
    return std::nullopt;
}
