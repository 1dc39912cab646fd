#include "quenlo/Files.h"

#include <filesystem>

#include "platform/Platform.h"
#include "writing/FileWriter.h"

namespace quenlo {

const char* const kStandardInputName = kStandardInput;

namespace {

// Standard output's descriptor, which "-" writes to.
constexpr int kStandardOutput = 1;

// What a name opens, where that can be asked: the descriptor's file for "-" and for names such
// as /dev/stdout or /dev/fd/N (stream set), otherwise the file the name reaches, links followed.
bool OpenedBy(const std::string& name, TFileStamp& stamp, bool& stream) {
    const int descriptor = name == "-" ? kStandardOutput : DescriptorNamed(name);
    stream = descriptor >= 0;
    const bool known = stream ? StampOf(descriptor, stamp) : StampOf(name, stamp);
    // Platforms that cannot tell a stream's identity give none.
    return known && (stamp.Device != 0 || stamp.Identity != 0);
}

} // namespace

TSameness Sameness(const std::string& first, const std::string& second) {
    TFileStamp one;
    TFileStamp other;
    bool firstStream = false;
    bool secondStream = false;
    if (OpenedBy(first, one, firstStream) && OpenedBy(second, other, secondStream)) {
        if (!one.SameFile(other)) {
            return TSameness::Apart;
        }
        return one.Regular && !firstStream && !secondStream ? TSameness::SameFile
                                                            : TSameness::SameStream;
    }
    if (first == "-" || second == "-") {
        return TSameness::Apart;
    }
    auto target = [](const std::string& name) {
        std::error_code ignored;
        const std::filesystem::path path = LinkTarget(name, ignored);
        return std::filesystem::weakly_canonical(
            std::filesystem::absolute(path.empty() ? PathOf(name) : path, ignored), ignored);
    };
    return target(first) == target(second) ? TSameness::SameFile : TSameness::Apart;
}

} // namespace quenlo
