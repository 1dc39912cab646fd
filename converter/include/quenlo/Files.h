#pragma once

#include <string>

namespace quenlo {

// File names as the converter reads and writes them: UTF-8 on every platform.

// The name that stands for standard input, as the converter opens it.
extern const char* const kStandardInputName;

enum class TSameness { Apart, SameFile, SameStream };

// Whether two names end up writing to the same file or stream, however they are spelt: by what
// they open (a pipe's or terminal's descriptor, a hard link), else, for files not there yet, by
// where their links lead. A descriptor's name, or anything but a file, is a stream; "-" stands
// for standard output.
TSameness Sameness(const std::string& first, const std::string& second);

} // namespace quenlo
