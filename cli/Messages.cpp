/*
 * Words and prints the command line's messages, and turns a failed write of standard output into a
 * failure status.
 */
#include "Messages.h"

#include <cerrno>
#include <cstdio>

#include "quenlo/Names.h"
#include "quenlo/QuenloError.h"

using namespace quenlo;

void Complain(const std::string& message) {
    std::fprintf(stderr, "quenlo-convert: %s\n", message.c_str());
}

std::string NotUtf8Warning(std::int64_t line) {
    return "warning: the column name on line " + std::to_string(line) +
           " is not UTF-8, but column names are compared as UTF-8 when no --charset is given, so "
           "two spellings of one column may not be found to be the same; name the export's "
           "character set with --charset NAME, or use --charset auto";
}

std::string Count(std::int64_t number, const char* one, const char* many) {
    return std::to_string(number) + " " + (number == 1 ? one : many);
}

int FinishStandardOutput(int status) {
    // A write that failed while a long text was printed left its reason in errno.
    if (std::ferror(stdout) == 0) {
        // Clears a value left by some unrelated call, so that the reason reported is that of the
        // fflush below.
        errno = 0;
    }
    // The error flag is tested too, because it stays set after an earlier failed write even when
    // this flush succeeds.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        Complain("Cannot write standard output. " + SystemReason(errno));
        return kExitFailed;
    }
    return status;
}
