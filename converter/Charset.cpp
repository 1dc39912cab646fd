#include "Charset.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "DQuenlo.h"
#include "LineReader.h"

namespace {

bool EqualsNoCase(std::string_view text, std::string_view lower) {
    return std::equal(text.begin(), text.end(), lower.begin(), lower.end(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

std::uint64_t Sum(const TCharsetCounts& counts, unsigned first, unsigned last) {
    std::uint64_t sum = 0;
    for (unsigned c = first; c <= last; ++c) {
        sum += counts.High[c - 0x80];
    }
    return sum;
}

constexpr std::size_t kBlockSize = 1 << 20;

[[noreturn]] void FailOpen(const std::string& fileName, int error) {
    throw EQuenloError("Cannot open file \"" + FullPath(fileName) + "\". " + std::strerror(error));
}

TFileHandle OpenRead(const std::string& fileName) {
    std::error_code ignored;
    if (std::filesystem::is_directory(fileName, ignored)) {
        FailOpen(fileName, EISDIR);
    }
    errno = 0;
    TFileHandle file(std::fopen(fileName.c_str(), "rb"));
    if (!file) {
        FailOpen(fileName, errno != 0 ? errno : ENOENT);
    }
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    return file;
}

std::size_t ReadBlock(std::FILE* file, const std::string& fileName, char* to, std::size_t size) {
    errno = 0;
    std::size_t got = std::fread(to, 1, size, file);
    if (got < size && std::ferror(file)) {
        throw EQuenloError("Cannot read file \"" + FullPath(fileName) + "\". " +
                           std::strerror(errno != 0 ? errno : EIO));
    }
    return got;
}

// The 1-based number of the line holding the byte at offset, with the converter's line breaks.
std::int64_t LineAt(const std::string& fileName, std::uint64_t offset) {
    TFileHandle file = OpenRead(fileName);
    std::vector<char> buffer(kBlockSize);
    std::int64_t breaks = 0;
    bool pendingCR = false;
    while (offset > 0) {
        std::size_t got = ReadBlock(file.get(), fileName, buffer.data(),
                                    static_cast<std::size_t>(std::min<std::uint64_t>(
                                        offset, static_cast<std::uint64_t>(buffer.size()))));
        if (got == 0) {
            break;
        }
        for (std::size_t i = 0; i < got; ++i) {
            char c = buffer[i];
            if (pendingCR && c != '\n') {
                ++breaks; // a lone CR
            }
            breaks += c == '\n' ? 1 : 0;
            pendingCR = c == '\r';
        }
        offset -= got;
    }
    // A CR right before the offset ends a line too: the byte there is no LF.
    return breaks + (pendingCR ? 1 : 0) + 1;
}

} // namespace

const char* RefuseCharset(std::string_view name) {
    for (std::string_view multiByte : {"big5", "cp932", "gbk", "gb18030", "sjis"}) {
        if (EqualsNoCase(name, multiByte)) {
            return "a backslash or apostrophe byte can be part of a character there, so the "
                   "server would read the escaping wrongly";
        }
    }
    for (std::string_view wide : {"ucs2", "utf16", "utf16le", "utf32"}) {
        if (EqualsNoCase(name, wide)) {
            return "the server does not read a client's statements in it";
        }
    }
    return nullptr;
}

std::size_t TCharsetScan::Add(std::string_view bytes, bool last) {
    const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = begin + bytes.size();
    const auto* p = begin;
    auto error = [this, begin](const unsigned char* at) {
        if (FCounts.Utf8Errors++ == 0) {
            FCounts.FirstError = FCounts.Bytes + static_cast<std::uint64_t>(at - begin);
        }
        ++FCounts.High[*at - 0x80];
    };
    while (p < end) {
        // Most bytes are ASCII even in Russian text: pass over them eight at a time.
        while (end - p >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, p, sizeof word);
            if ((word & 0x8080808080808080ULL) != 0) {
                break;
            }
            p += 8;
        }
        while (p < end && *p < 0x80) {
            ++p;
        }
        if (p == end) {
            break;
        }
        // The well-formed sequences: the lead byte fixes the length and the second byte's range.
        const unsigned lead = *p;
        std::ptrdiff_t more = 0;
        unsigned low = 0x80;
        unsigned high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            more = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            error(p++);
            continue;
        }
        const std::ptrdiff_t have = std::min(more, end - p - 1);
        bool wellFormed = have == 0 || (p[1] >= low && p[1] <= high);
        for (std::ptrdiff_t i = 2; wellFormed && i <= have; ++i) {
            wellFormed = p[i] >= 0x80 && p[i] <= 0xBF;
        }
        if (wellFormed && have < more) {
            if (!last) {
                break; // the sequence goes on in the next block
            }
            wellFormed = false;
        }
        if (!wellFormed) {
            error(p++);
            continue;
        }
        ++FCounts.Utf8Sequences;
        for (std::ptrdiff_t i = 0; i <= more; ++i) {
            ++FCounts.High[p[i] - 0x80];
        }
        p += more + 1;
    }
    const auto taken = static_cast<std::size_t>(p - begin);
    FCounts.Bytes += taken;
    return taken;
}

const char* DecideCharset(const TCharsetCounts& counts) {
    if (Sum(counts, 0x80, 0xFF) == 0) {
        return "";
    }
    if (counts.Utf8Errors == 0) {
        return "utf8mb4";
    }
    if (counts.Utf8Sequences > counts.Utf8Errors) {
        return nullptr; // mostly UTF-8 with something else mixed in
    }
    // Russian text is mostly small letters, and the two encodings put them in different places:
    // CP1251 has А-Я at C0-DF and р-я at F0-FF, where CP866 has box drawing and a few signs;
    // CP866 has А-Я at 80-9F and а-п at A0-AF, where CP1251 has punctuation and rare letters.
    // E0-EF holds small letters in both and tells nothing.
    const std::uint64_t cp1251 = Sum(counts, 0xC0, 0xDF) + Sum(counts, 0xF0, 0xFF);
    const std::uint64_t cp866 = Sum(counts, 0x80, 0xAF);
    constexpr std::uint64_t kMinLetters = 8;
    constexpr std::uint64_t kMargin = 4;
    if (cp1251 >= kMinLetters && cp1251 >= kMargin * cp866) {
        return "cp1251";
    }
    if (cp866 >= kMinLetters && cp866 >= kMargin * cp1251) {
        return "cp866";
    }
    return nullptr;
}

std::string DetectCharset(const std::string& fileName) {
    TFileHandle file = OpenRead(fileName);
    std::vector<char> buffer(kBlockSize);
    TCharsetScan scan;
    std::size_t kept = 0; // bytes of an unfinished UTF-8 sequence carried to the next block
    bool last = false;
    while (!last) {
        std::size_t got =
            ReadBlock(file.get(), fileName, buffer.data() + kept, buffer.size() - kept);
        if (const void* nul = std::memchr(buffer.data() + kept, '\0', got)) {
            got = static_cast<std::size_t>(static_cast<const char*>(nul) - buffer.data()) - kept;
            last = true;
        }
        last = last || got < buffer.size() - kept;
        std::size_t size = kept + got;
        std::size_t taken = scan.Add(std::string_view(buffer.data(), size), last);
        kept = size - taken;
        std::memmove(buffer.data(), buffer.data() + taken, kept);
    }
    const TCharsetCounts& counts = scan.Counts();
    if (const char* name = DecideCharset(counts)) {
        return name;
    }
    std::string message = "Cannot tell the character set of file \"" + FullPath(fileName) + "\": ";
    if (counts.Utf8Sequences > counts.Utf8Errors) {
        message += "it is mostly UTF-8, but line " +
                   std::to_string(LineAt(fileName, counts.FirstError)) +
                   " is not (mixed encodings?)";
    } else {
        message += "it is not UTF-8, and its letters fit neither CP1251 nor CP866 clearly";
    }
    throw EQuenloError(message);
}
