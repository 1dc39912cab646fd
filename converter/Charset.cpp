#include "Charset.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "ByteSearch.h"
#include "DQuenlo.h"
#include "LineReader.h"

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
        throw EQuenloError("Cannot read file \"" + FullPath(fileName) + "\". " +
                           std::strerror(errno != 0 ? errno : EIO));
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
    if (!IsAcceptedCharset(name)) {
        return "not a character set that both MariaDB 10.11 and MySQL 8 have";
    }
    return nullptr;
}

std::size_t TUtf8Scan::Add(std::string_view bytes, bool last) {
    const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = begin + bytes.size();
    const auto* p = begin;
    while (FValid && p < end) {
        // Most bytes are ASCII even in Russian text: pass over them sixteen at a time.
        while (end - p >= 16) {
            std::uint64_t words[2];
            std::memcpy(words, p, sizeof words);
            if (((words[0] | words[1]) & 0x8080808080808080ULL) != 0) {
                break;
            }
            p += 16;
        }
        while (p < end && *p < 0x80) {
            ++p;
        }
        if (p == end) {
            break;
        }
        // Cyrillic letters are two-byte sequences; take a run of them in one go.
        while (end - p >= 2 && static_cast<unsigned>(p[0] - 0xC2) < 0x1E && (p[1] & 0xC0) == 0x80) {
            p += 2;
        }
        if (p == end || *p < 0x80) {
            continue;
        }
        // The lead byte fixes the length and the range of the second byte.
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
        }
        const std::ptrdiff_t have = std::min(more, end - p - 1);
        bool wellFormed = more > 0 && (have == 0 || (p[1] >= low && p[1] <= high));
        for (std::ptrdiff_t i = 2; wellFormed && i <= have; ++i) {
            wellFormed = (p[i] & 0xC0) == 0x80;
        }
        if (wellFormed && have < more) {
            if (!last) {
                break; // the sequence goes on in the next block
            }
            wellFormed = false;
        }
        if (!wellFormed) {
            FValid = false;
            FFirstError = FOffset + static_cast<std::uint64_t>(p - begin);
            p = end;
            break;
        }
        p += more + 1;
    }
    const auto taken = static_cast<std::size_t>(p - begin);
    FOffset += taken;
    return taken;
}

namespace {

// The counts of TByteCounts over a short piece, in bytes, so that the compiler can work on
// sixteen positions at once.
struct TPieceCounts {
    std::uint8_t High = 0, Sequences = 0, SequenceBytes = 0, Continuations = 0, Needed = 0,
                 Malformed = 0, Cp1251 = 0, Cp866 = 0;
};
// Small enough that no count of a piece passes 255: a position adds at most 4.
constexpr std::size_t kPiece = 48;

inline void CountAt(TPieceCounts& n, std::uint8_t a, std::uint8_t b1, std::uint8_t b2,
                    std::uint8_t b3) {
    const std::uint8_t c1 = (b1 & 0xC0) == 0x80;
    const std::uint8_t c2 = (b2 & 0xC0) == 0x80;
    const std::uint8_t c3 = (b3 & 0xC0) == 0x80;
    const std::uint8_t two = static_cast<std::uint8_t>(a - 0xC2) < 0x1E;
    const std::uint8_t three = static_cast<std::uint8_t>(a - 0xE0) < 0x10;
    const std::uint8_t four = static_cast<std::uint8_t>(a - 0xF0) < 0x05;
    const auto s2 = static_cast<std::uint8_t>(two & c1);
    const auto s3 = static_cast<std::uint8_t>(three & c1 & c2);
    const auto s4 = static_cast<std::uint8_t>(four & c1 & c2 & c3);
    n.Sequences = static_cast<std::uint8_t>(n.Sequences + s2 + s3 + s4);
    n.SequenceBytes = static_cast<std::uint8_t>(n.SequenceBytes + 2 * s2 + 3 * s3 + 4 * s4);
    n.High = static_cast<std::uint8_t>(n.High + (a >> 7));
    // UTF-8 is valid when every lead byte has the continuation bytes it wants (and its second
    // byte is in range), no byte is one UTF-8 never uses, and there are no more continuation
    // bytes than the lead bytes want: then none is left over.
    n.Continuations = static_cast<std::uint8_t>(n.Continuations + ((a & 0xC0) == 0x80));
    n.Needed = static_cast<std::uint8_t>(n.Needed + two + 2 * three + 3 * four);
    const bool never = a == 0xC0 || a == 0xC1 || a >= 0xF5;
    const bool shortLead = (two & !c1) | (three & !(c1 & c2)) | (four & !(c1 & c2 & c3));
    const bool range = (a == 0xE0 && b1 < 0xA0) || (a == 0xED && b1 > 0x9F) ||
                       (a == 0xF0 && b1 < 0x90) || (a == 0xF4 && b1 > 0x8F);
    n.Malformed = static_cast<std::uint8_t>(n.Malformed | never | shortLead | range);
    // Russian text is mostly small letters, and the two encodings put them in different places.
    // CP1251 has А-Я at C0-DF and р-я at F0-FF, where CP866 has box drawing and a few signs;
    // CP866 has А-Я at 80-9F and а-п at A0-AF, where CP1251 has punctuation and rare letters.
    // E0-EF holds small letters in both and tells nothing.
    n.Cp1251 = static_cast<std::uint8_t>(n.Cp1251 +
                                         (static_cast<std::uint8_t>(a - 0xC0) < 0x20 || a >= 0xF0));
    n.Cp866 = static_cast<std::uint8_t>(n.Cp866 + (static_cast<std::uint8_t>(a - 0x80) < 0x30));
}

} // namespace

std::size_t TByteCounts::Add(std::string_view bytes, bool last) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t size = bytes.size();
    // A position is counted with the three bytes after it; the last three wait for the next
    // block unless this is the last one.
    const std::size_t taken = last ? size : size - std::min<std::size_t>(size, 3);
    const std::size_t whole = std::min(taken, size - std::min<std::size_t>(size, 3));
    auto add = [this](const TPieceCounts& n) {
        High += n.High;
        Sequences += n.Sequences;
        SequenceBytes += n.SequenceBytes;
        Continuations += n.Continuations;
        Needed += n.Needed;
        Malformed += n.Malformed;
        Cp1251Letters += n.Cp1251;
        Cp866Letters += n.Cp866;
    };
    std::size_t i = 0;
    for (; i + kPiece <= whole; i += kPiece) {
        TPieceCounts n;
        for (std::size_t j = i; j < i + kPiece; ++j) {
            CountAt(n, b[j], b[j + 1], b[j + 2], b[j + 3]);
        }
        add(n);
    }
    TPieceCounts n;
    for (; i < taken; ++i) {
        CountAt(n, b[i], i + 1 < size ? b[i + 1] : 0, i + 2 < size ? b[i + 2] : 0,
                i + 3 < size ? b[i + 3] : 0);
    }
    add(n);
    return taken;
}

bool MostlyUtf8(const TByteCounts& counts) {
    return counts.Sequences > counts.High - counts.SequenceBytes;
}

const char* DecideCharset(const TByteCounts& counts) {
    if (MostlyUtf8(counts)) {
        return nullptr;
    }
    // Enough letters to go by, and clearly more of one kind than of the other.
    constexpr std::uint64_t kMinLetters = 8;
    constexpr std::uint64_t kMargin = 4;
    if (counts.Cp1251Letters >= kMinLetters &&
        counts.Cp1251Letters >= kMargin * counts.Cp866Letters) {
        return "cp1251";
    }
    if (counts.Cp866Letters >= kMinLetters &&
        counts.Cp866Letters >= kMargin * counts.Cp1251Letters) {
        return "cp866";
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
    if (const char* name = DecideCharset(counts)) {
        return name;
    }
    std::string message = "Cannot tell the character set of file \"" + FullPath(fileName) + "\": ";
    if (MostlyUtf8(counts)) {
        std::rewind(file.get());
        TUtf8Scan utf8;
        ScanFile(file.get(), fileName,
                 [&utf8](std::string_view bytes, bool last, std::size_t& taken) {
                     taken = utf8.Add(bytes, last);
                     return utf8.Valid();
                 });
        message += "it is mostly UTF-8, but line " +
                   std::to_string(LineAt(fileName, utf8.FirstError())) +
                   " is not (mixed encodings?)";
    } else {
        message += "it is not UTF-8, and its letters fit neither CP1251 nor CP866 clearly";
    }
    throw EUnknownCharset(message);
}
