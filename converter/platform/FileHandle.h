#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace quenlo {

// Owns a C stream and closes it however its owner ends.
struct TFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using TFileHandle = std::unique_ptr<std::FILE, TFileCloser>;

// The full path of fileName for messages, control bytes written as \xNN; fileName itself when
// it has none.
std::string FullPath(const std::string& fileName);

} // namespace quenlo
