#pragma once

#include <cstdio>
#include <memory>

namespace quenlo {

// Owns a C stream and closes it however its owner ends.
struct TFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using TFileHandle = std::unique_ptr<std::FILE, TFileCloser>;

} // namespace quenlo
