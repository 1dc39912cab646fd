/*
 * Builds the texts of the errors a user reads: FileMessage() joins what failed, the full path and
 * the reason, and ERefusedLine uses it for a refused line.
 */
#include "quenlo/QuenloError.h"

#include <cerrno>
#include <filesystem>

#include "platform/Platform.h"
#include "quenlo/Names.h"

namespace quenlo {

std::string SystemReason(int error) {
    // A zero error code carries no reason, so it is reported as an I/O error.
    return SystemText(error != 0 ? error : EIO);
}

std::string FullPath(const std::string& fileName) {
    std::error_code error;
    // With an error_code a failed lookup does not throw; the name is then shown as given.
    auto path = std::filesystem::absolute(PathOf(fileName), error);
    // A name may hold control bytes, which would garble the terminal.
    return Visible(error || fileName.empty() ? fileName : NameOf(path.lexically_normal()),
                   std::string::npos);
}

std::string FileMessage(std::string_view what, const std::string& fileName,
                        std::string_view reason) {
    return std::string(what) + " file \"" + FullPath(fileName) + "\". " + std::string(reason);
}

// Only text goes through Visible() here, so reason must already be fit to print.
ERefusedLine::ERefusedLine(const std::string& fileName, std::int64_t line, std::string_view reason,
                           std::string_view text)
    : EQuenloError(FileMessage("Cannot convert", fileName,
                               "Line " + std::to_string(line) + ": " + std::string(reason) + ": " +
                                   Visible(text))),
      Line(line), Reason(reason) {}

} // namespace quenlo
