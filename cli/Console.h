#pragma once

#include <string>
#include <vector>

// What the command line needs of the console, in one unit per platform (ConsolePosix.cpp,
// ConsoleWindows.cpp).

// The program's arguments, in UTF-8 on every platform.
std::vector<std::string> Utf8Arguments(int argc, char** argv);
// Makes standard input and output carry bytes unchanged: a script's CR LF stays CR LF.
void UseBinaryStreams();
// Whether standard error goes to a terminal that a person watches.
bool ErrorIsTerminal();
// Takes the variable out of the environment, so that no program started later inherits it.
void RemoveVariable(const char* name);
