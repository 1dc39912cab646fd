#include "QuenloError.h"

#include "FileHandle.h"
#include "Names.h"

ERefusedLine::ERefusedLine(const std::string& fileName, std::int64_t line, std::string_view reason,
                           std::string_view text)
    : EQuenloError("Cannot convert file \"" + FullPath(fileName) + "\". Line " +
                   std::to_string(line) + ": " + std::string(reason) + ": " + Visible(text)),
      Line(line), Reason(reason) {}
