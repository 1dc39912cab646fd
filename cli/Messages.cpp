/*
 * Words the program's messages and counts, and confirms that standard output was written.
 */
#include "Messages.h"

#include <cerrno>
#include <cstdio>

#include "QuenloError.h"

void Complain(const std::string& message) {
    std::fprintf(stderr, "quenlo-convert: %s\n", message.c_str());
}

std::string Count(std::int64_t number, const char* one, const char* many) {
    return std::to_string(number) + " " + (number == 1 ? one : many);
}

int FinishStandardOutput(int status) {
    // Cleared so that an errno left by some earlier call cannot be given as the reason for this
    // failure.
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        Complain("Cannot write standard output. " + SystemReason(errno));
        return kExitFailed;
    }
    return status;
}
