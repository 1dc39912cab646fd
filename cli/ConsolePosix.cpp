/*
 * Meets the console's needs with POSIX calls; arguments and streams pass through unchanged.
 */
#include "Console.h"

#include <cstdlib>

#include <unistd.h>

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
    return {argv, argv + argc};
}

void UseBinaryStreams() {}

bool ErrorIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

void RemoveVariable(const char* name) {
    unsetenv(name);
}
