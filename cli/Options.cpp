#include "Options.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include "Messages.h"
#include "OptionTable.h"
#include "quenlo/DQuenlo.h"
#include "quenlo/Files.h"
#include "quenlo/Names.h"
#include "quenlo/ScriptNames.h"

using namespace quenlo;

namespace {

// Returns the status so that a caller can report and leave in one statement.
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
    // Drops the unit letter, so that the loop sees digits alone.
    if (unit > 1) {
        text.remove_suffix(1);
    }
    // One more than the limit stands for every number that is too large. Clamping after each digit
    // keeps a very long digit string from overflowing and wrapping round to a size that looks
    // acceptable.
    constexpr std::size_t kCeiling = TDQuenlo::kMaxStatementLimit;
    std::size_t number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return 0;
        }
        number = std::min(number * 10 + static_cast<std::size_t>(c - '0'), kCeiling + 1);
    }
    // For 64K this is 64 * 1024 = 65536. A bare K has no digits left and gives 0, as an empty text
    // does.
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

// The option arguments[i], with its value inline or the next argument (i then moves on to it).
// An exit status when the option is unknown, its value missing or empty, or it ends the program.
std::optional<int> TakeOption(const std::vector<std::string>& arguments, std::size_t& i,
                              TOptions& options) {
    const std::string_view arg = arguments[i];
    std::optional<TFound> found = FindOption(arg);
    const TTakes takes = found ? found->Option->Takes : TTakes::Nothing;
    if (!found || (found->Value && (takes == TTakes::Nothing || takes == TTakes::Shows))) {
        return UsageError("unknown option '" + Visible(UnknownOptionName(arg)) + "'");
    }
    if (takes == TTakes::Shows) {
        return found->Option->Show();
    }
    if (takes != TTakes::Nothing && takes != TTakes::Inline) {
        if (!found->Value) {
            if (i + 1 >= arguments.size()) {
                return UsageError("option '" + Visible(arg) + "' needs a value");
            }
            found->Value = arguments[++i];
        }
        if (found->Value->empty() && takes != TTakes::MayBeEmpty) {
            return EmptyValue(arg, takes == TTakes::Separator);
        }
    }
    found->Option->Set(options, found->Value);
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
    bool onlyOperands = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string_view arg = arguments[i];
        if (onlyOperands || arg == "-" || arg.empty() || arg[0] != '-') {
            operands.emplace_back(arg);
        } else if (arg == "--") {
            onlyOperands = true;
        } else if (std::optional<int> status = TakeOption(arguments, i, options)) {
            return status;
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
    const std::optional<TFound> found = FindOption(arg);
    return found && found->Option->Takes == TTakes::Inline && found->Value
               ? arg.size() - found->Value->size()
               : 0;
}
