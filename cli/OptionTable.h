#pragma once

#include <optional>
#include <string_view>

#include "Options.h"

// The options of quenlo-convert are one table: the parser, --help and --list-options all
// read it, so that an option is taken exactly when it is shown.

// What an option takes after its name.
enum class TTakes {
    Nothing,    // a flag
    Value,      // a value, inline or the next argument, that is not empty
    MayBeEmpty, // the same, an empty value taken too
    Separator,  // a value that is not empty, which a message calls a separator
    Inline,     // a value only inline: without one it is asked for, as the password is
    Shows,      // prints what it asks for and ends the program
};

// Where --help shows an option: with the conversion's, with the connection's, or not at all.
enum class TGroup { Conversion, Connection, Hidden };

// How --help lays out an option's name and help.
enum class TLayout {
    Column,   // the help at column 26, below the name when the name reaches that far
    Beside,   // the help two blanks after the name, however long the name is
    WithNext, // no help of its own: the name shares the next option's line and help
};

// One option of the table.
struct TOptionSpec {
    std::string_view Name; // "--table"
    char Short = 0;        // 't' for -t, or none
    TTakes Takes = TTakes::Nothing;
    std::string_view Shown = {}; // what --help shows after the name: " NAME", "[=PASSWORD]"
    std::string_view Help = {};  // its lines in --help, a line break between them
    TGroup Group = TGroup::Conversion;
    TLayout Layout = TLayout::Column;
    // Sets the option's field from its value: none for a flag and for a password to ask for.
    void (*Set)(TOptions&, std::optional<std::string_view>) = nullptr;
    // What an option that TTakes::Shows prints; its result is the exit status.
    int (*Show)() = nullptr;
};

// The option arg names, and its value when arg holds one inline ("--table=books", "-tbooks").
struct TFound {
    const TOptionSpec* Option = nullptr;
    std::optional<std::string_view> Value;
};

// The option arg names ("--table", "-t", "--table=books", "-tbooks"), or none when it is none.
std::optional<TFound> FindOption(std::string_view arg);
