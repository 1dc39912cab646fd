// quenlo-it-memscan: looks for a secret in the memory of a running process, as another process
// with the right to read it (root) can: every readable mapping through /proc/PID/mem, the
// environment and the command line. Prints where the secret was found.
//
//   quenlo-it-memscan PID SECRET
//
// Exit status: 0 not found, 1 found, 2 the memory could not be read.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A mapping larger than this is the reserved room of a sanitizer's shadow memory, not the
// program's data: reading it page by page would take hours.
constexpr unsigned long long kLargestMapping = 1ULL << 34;

struct TMapping {
    unsigned long long From = 0;
    unsigned long long To = 0;
    std::string Name;
};

std::vector<TMapping> ReadableMappings(const std::string& pid) {
    std::ifstream maps("/proc/" + pid + "/maps");
    std::vector<TMapping> found;
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::string range;
        std::string permissions;
        std::string offset;
        std::string device;
        std::string inode;
        fields >> range >> permissions >> offset >> device >> inode;
        TMapping mapping;
        std::getline(fields >> std::ws, mapping.Name);
        if (permissions.empty() || permissions[0] != 'r' || mapping.Name == "[vvar]" ||
            mapping.Name == "[vsyscall]") {
            continue;
        }
        const std::size_t dash = range.find('-');
        mapping.From = std::stoull(range.substr(0, dash), nullptr, 16);
        mapping.To = std::stoull(range.substr(dash + 1), nullptr, 16);
        found.push_back(mapping);
    }
    return found;
}

// The places in text where secret starts.
std::vector<std::size_t> Find(const std::string& text, const std::string& secret) {
    std::vector<std::size_t> at;
    for (std::size_t i = text.find(secret); i != std::string::npos; i = text.find(secret, i + 1)) {
        at.push_back(i);
    }
    return at;
}

std::string ReadWhole(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || argv[2][0] == '\0') {
        std::fprintf(stderr, "usage: quenlo-it-memscan PID SECRET\n");
        return 2;
    }
    const std::string pid = argv[1];
    const std::string secret = argv[2];
    int found = 0;
    for (const char* part : {"environ", "cmdline"}) {
        if (!Find(ReadWhole("/proc/" + pid + "/" + part), secret).empty()) {
            std::printf("found in /proc/%s/%s\n", pid.c_str(), part);
            ++found;
        }
    }
    const int mem = open(("/proc/" + pid + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (mem < 0) {
        std::fprintf(stderr, "quenlo-it-memscan: cannot open /proc/%s/mem: %s\n", pid.c_str(),
                     std::strerror(errno));
        return 2;
    }
    constexpr std::size_t kChunk = 1 << 20;
    unsigned long long scanned = 0;
    for (const TMapping& mapping : ReadableMappings(pid)) {
        if (mapping.To - mapping.From > kLargestMapping) {
            continue;
        }
        // Chunks overlap by the secret's length, so that one across a boundary is found.
        std::string chunk;
        for (unsigned long long at = mapping.From; at < mapping.To;) {
            const std::size_t size =
                static_cast<std::size_t>(std::min<unsigned long long>(kChunk, mapping.To - at));
            chunk.resize(size);
            const ssize_t got = pread(mem, chunk.data(), size, static_cast<off_t>(at));
            if (got <= 0) {
                at += size; // a page the kernel will not give (a guard page): nothing to find
                continue;
            }
            chunk.resize(static_cast<std::size_t>(got));
            scanned += static_cast<unsigned long long>(got);
            for (std::size_t offset : Find(chunk, secret)) {
                std::printf("found at 0x%llx in %s (0x%llx-0x%llx)\n", at + offset,
                            mapping.Name.empty() ? "an anonymous mapping" : mapping.Name.c_str(),
                            mapping.From, mapping.To);
                ++found;
            }
            const unsigned long long step = static_cast<unsigned long long>(got);
            at += step > secret.size() && at + step < mapping.To ? step - secret.size() + 1 : step;
        }
    }
    close(mem);
    if (scanned == 0) {
        std::fprintf(stderr, "quenlo-it-memscan: no memory of process %s could be read\n",
                     pid.c_str());
        return 2;
    }
    return found > 0 ? 1 : 0;
}
