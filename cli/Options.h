#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Connection.h"

// What the command line asks for.
struct TOptions {
    std::string Database;
    std::string Table;
    bool TableGiven = false;
    std::string Charset; // a name, "auto", or empty for none
    std::string Rejects; // the file for --skip-invalid, or empty
    bool Check = false;
    bool Transaction = false;
    bool ExtendedInsert = false;
    bool CreateTable = false;
    std::string MaxStatementText;            // as given, or empty
    std::size_t MaxStatement = 0;            // read from it, or the default
    std::optional<std::string> JoinRepeated; // the separator given with --join-repeated
    std::string Input;                       // a path; standard input when given as "-"
    std::string Output;                      // a path, or "-" for standard output
    bool Load = false;                       // into a server instead of a script
    bool AllowNonTransactional = false;
    TConnection Connection;
    std::string PortText;     // as given, or empty
    std::string ProtocolText; // as given, or empty
};

// Reads the arguments into options. Returns an exit status when the program is done already:
// after --help or --version, or a usage error, which it reports.
std::optional<int> ParseArguments(const std::vector<std::string>& arguments, TOptions& options);

// Where a password given inline in arg ("--password=SECRET", "-pSECRET") starts, or 0 when arg
// holds none.
std::size_t InlinePasswordAt(std::string_view arg);
