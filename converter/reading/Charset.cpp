#include "quenlo/Charset.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "quenlo/QuenloError.h"
#include "reading/ByteSearch.h"
#include "reading/CharsetScan.h"
#include "reading/LineReader.h"

namespace quenlo {

namespace {

bool EqualsNoCase(std::string_view text, std::string_view lower) {
    return std::equal(text.begin(), text.end(), lower.begin(), lower.end(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

constexpr std::size_t kBlockSize = 1 << 20;

std::size_t ReadBlock(std::FILE* file, const std::string& fileName, char* to, std::size_t size) {
    errno = 0;
    std::size_t got = std::fread(to, 1, size, file);
    if (got < size && std::ferror(file)) {
        throw EQuenloError(FileMessage("Cannot read", fileName, SystemReason(errno)));
    }
    return got;
}

// The 1-based number of the line holding the byte at offset, with the converter's line breaks.
std::int64_t LineAt(const std::string& fileName, std::uint64_t offset) {
    TFileHandle file = OpenInput(fileName);
    std::vector<char> buffer(kBlockSize);
    TLineBreakCount breaks;
    while (offset > 0) {
        std::size_t got = ReadBlock(file.get(), fileName, buffer.data(),
                                    static_cast<std::size_t>(std::min<std::uint64_t>(
                                        offset, static_cast<std::uint64_t>(buffer.size()))));
        if (got == 0) {
            break;
        }
        breaks.Add(buffer.data(), buffer.data() + got);
        offset -= got;
    }
    // A CR right before the offset ends a line too: the byte there is no LF.
    return breaks.Breaks() + 1;
}

} // namespace

namespace {

constexpr std::string_view kAcceptedCharsets[] = {
    "armscii8", "ascii", "binary",   "cp1250",  "cp1251", "cp1256", "cp1257",  "cp850",
    "cp852",    "cp866", "dec8",     "eucjpms", "euckr",  "gb2312", "geostd8", "greek",
    "hebrew",   "hp8",   "keybcs2",  "koi8r",   "koi8u",  "latin1", "latin2",  "latin5",
    "latin7",   "macce", "macroman", "swe7",    "tis620", "ujis",   "utf8mb3", "utf8mb4"};

// The server's character sets the script may not name, and "utf8", an alias of both.
constexpr std::string_view kOtherServerCharsets[] = {"big5", "cp932", "gb18030", "gbk",   "sjis",
                                                     "ucs2", "utf16", "utf16le", "utf32", "utf8"};

bool IsOneOf(std::string_view name, std::span<const std::string_view> names) {
    return std::any_of(names.begin(), names.end(),
                       [name](std::string_view known) { return EqualsNoCase(name, known); });
}

} // namespace

bool IsAcceptedCharset(std::string_view name) {
    return IsOneOf(name, kAcceptedCharsets);
}

std::span<const std::string_view> AcceptedCharsets() {
    return kAcceptedCharsets;
}

bool IsServerCharset(std::string_view name) {
    return IsOneOf(name, kAcceptedCharsets) || IsOneOf(name, kOtherServerCharsets);
}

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
    if (EqualsNoCase(name, "utf8")) {
        return "an ambiguous alias (utf8mb3 by default, utf8mb4 where MariaDB's old_mode lacks "
               "UTF8_IS_UTF8MB3, and in MySQL to come): name utf8mb4, or utf8mb3 for the 3-byte "
               "form";
    }
    if (!IsAcceptedCharset(name)) {
        return "not a character set that both MariaDB 10.11 and MySQL 8 have";
    }
    return nullptr;
}

namespace {

// Hands the file's text, up to a NUL byte, to scan block by block; stops early when scan
// answers that it has seen enough.
template <class TScan> void ScanFile(std::FILE* file, const std::string& fileName, TScan scan) {
    std::vector<char> buffer(kBlockSize);
    std::size_t kept = 0; // bytes handed back by the scan, for the next block
    bool last = false;
    while (!last) {
        std::size_t got = ReadBlock(file, fileName, buffer.data() + kept, buffer.size() - kept);
        if (const void* nul = std::memchr(buffer.data() + kept, '\0', got)) {
            got = static_cast<std::size_t>(static_cast<const char*>(nul) - buffer.data()) - kept;
            last = true;
        }
        last = last || got < buffer.size() - kept;
        const std::size_t size = kept + got;
        std::size_t taken = 0;
        if (!scan(std::string_view(buffer.data(), size), last, taken)) {
            return;
        }
        kept = size - taken;
        std::memmove(buffer.data(), buffer.data() + taken, kept);
    }
}

} // namespace

std::string DetectCharset(const std::string& fileName) {
    TFileHandle file = OpenInput(fileName);
    // Telling takes a reading of its own; a pipe would have nothing left for the conversion.
    if (!IsSeekable(file.get())) {
        throw EUnknownCharset("Cannot tell the character set of file \"" + FullPath(fileName) +
                              "\": it can be read only once");
    }
    TByteCounts counts;
    ScanFile(file.get(), fileName,
             [&counts](std::string_view bytes, bool last, std::size_t& taken) {
                 taken = counts.Add(bytes, last);
                 return true;
             });
    if (counts.High == 0) {
        return "";
    }
    if (counts.Utf8()) {
        return "utf8mb4";
    }
    std::string message = "Cannot tell the character set of file \"" + FullPath(fileName) + "\": ";
    std::rewind(file.get());
    if (MostlyUtf8(counts)) {
        TUtf8Scan utf8;
        ScanFile(file.get(), fileName,
                 [&utf8](std::string_view bytes, bool last, std::size_t& taken) {
                     taken = utf8.Add(bytes, last);
                     return utf8.Valid();
                 });
        message += "it is mostly UTF-8, but line " +
                   std::to_string(LineAt(fileName, utf8.FirstError())) +
                   " is not (mixed encodings?)";
        throw EUnknownCharset(message);
    }
    if (counts.Utf8Words > 0) {
        throw EUnknownCharset(message + "it holds UTF-8 text and text in another encoding (mixed "
                                        "encodings?)");
    }
    TCyrillicScan single;
    bool byteOrderMark = false;
    bool first = true;
    ScanFile(file.get(), fileName,
             [&single, &byteOrderMark, &first](std::string_view bytes, bool, std::size_t& taken) {
                 byteOrderMark = first && bytes.starts_with("\xEF\xBB\xBF");
                 first = false;
                 single.Add(bytes);
                 taken = bytes.size();
                 return !byteOrderMark;
             });
    single.Finish();
    if (byteOrderMark) {
        throw EUnknownCharset(message + "it starts with a UTF-8 byte order mark but is not UTF-8");
    }
    std::string why;
    if (const char* name = DecideCharset(single, why)) {
        return name;
    }
    message += why;
    throw EUnknownCharset(message);
}

} // namespace quenlo
