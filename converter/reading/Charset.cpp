#include "quenlo/Charset.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/Platform.h"
#include "quenlo/Names.h"
#include "quenlo/QuenloError.h"
#include "reading/ByteSearch.h"
#include "reading/CharsetDecision.h"
#include "reading/LineReader.h"

namespace quenlo {

namespace {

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

// Hands the file's text, up to a NUL byte, to scan block by block, from the start. A scan gets
// the block's bytes, how many of them at its front it was handed before (those it left over),
// whether this is the last block, and sets how many it took. Stops between blocks when asked.
template <class TScan>
void ScanFile(std::FILE* file, const std::string& fileName, const TStopAsked& stop, TScan scan) {
    std::rewind(file);
    std::vector<char> buffer(kBlockSize);
    std::size_t kept = 0; // bytes handed back by the scan, for the next block
    bool last = false;
    while (!last) {
        if (stop && stop()) {
            throw EDetectionStopped("Stopped telling the character set of file \"" +
                                    FullPath(fileName) + "\"");
        }
        std::size_t got = ReadBlock(file, fileName, buffer.data() + kept, buffer.size() - kept);
        if (const void* nul = std::memchr(buffer.data() + kept, '\0', got)) {
            got = static_cast<std::size_t>(static_cast<const char*>(nul) - buffer.data()) - kept;
            last = true;
        }
        last = last || got < buffer.size() - kept;
        const std::size_t size = kept + got;
        std::size_t taken = size;
        if (!scan(std::string_view(buffer.data(), size), kept, last, taken)) {
            return;
        }
        kept = size - taken;
        std::memmove(buffer.data(), buffer.data() + taken, kept);
    }
}

// Up to this size a file is read in each single-byte set whole; a larger one in a part of each
// block, this much in all, spread evenly over the file. A few thousand words tell the set; the
// spread catches a part in another encoding that covers more than the distance between the
// parts read (a MiB in a GiB file).
constexpr std::uint64_t kReadWhole = std::uint64_t{16} << 20;
constexpr std::size_t kLeastPart = 16 << 10;

// How much of each block the single-byte reading takes, for a file of size bytes.
std::size_t PartRead(std::uint64_t size) {
    if (size <= kReadWhole) {
        return kBlockSize;
    }
    return std::max(kLeastPart, static_cast<std::size_t>(kReadWhole * kBlockSize / size));
}

// The whole lines of block from its start (the first line break, unless the block is the first)
// to the first line break at or after part.
std::string_view LinesOfPart(std::string_view block, std::size_t part, bool first) {
    std::size_t begin = 0;
    if (!first) {
        begin = block.find('\n');
        begin = begin == std::string_view::npos ? block.size() : begin + 1;
    }
    std::size_t end = part >= block.size() ? block.size() : block.find('\n', part);
    end = end == std::string_view::npos ? block.size() : end + 1;
    return begin < end ? block.substr(begin, end - begin) : std::string_view();
}

// What one reading of the file tells.
struct TFileScan {
    TUtf8Scan Whole;  // of the whole text, until it cannot be UTF-8
    TByteCounts Read; // of the parts read in the single-byte sets, each block on its own
    TCyrillicScan Single;
    bool MaybeUtf8 = true;
    bool CountRead = true; // Read is wanted
    bool ByteOrderMark = false;
};

void ReadFile(std::FILE* file, const std::string& fileName, const TStopAsked& stop,
              std::size_t part, TFileScan& scan) {
    std::uint64_t offset = 0; // of the block's first byte not handed over before
    ScanFile(file, fileName, stop,
             [&](std::string_view bytes, std::size_t seen, bool last, std::size_t& taken) {
                 if (scan.MaybeUtf8) {
                     taken = scan.Whole.Add(bytes, last);
                     scan.MaybeUtf8 = scan.Whole.Valid();
                 }
                 const std::string_view fresh = bytes.substr(seen);
                 if (offset == 0) {
                     scan.ByteOrderMark = fresh.starts_with("\xEF\xBB\xBF");
                 }
                 const std::string_view lines =
                     part >= kBlockSize ? fresh : LinesOfPart(fresh, part, offset == 0);
                 const std::uint64_t at =
                     offset + static_cast<std::uint64_t>(lines.data() - fresh.data());
                 scan.Single.Add(lines, at);
                 if (scan.CountRead) {
                     scan.Read.Add(lines, true);
                 }
                 if (part < kBlockSize || last) {
                     scan.Single.Finish();
                 }
                 offset += fresh.size();
                 return true;
             });
    scan.Single.Finish();
}

std::uint64_t FileSize(std::FILE* file) {
    TFileStamp stamp;
    return StampOf(fileno(file), stamp) && stamp.Regular ? stamp.Size : 0;
}

std::string CannotTell(const std::string& fileName) {
    return "Cannot tell the character set of file \"" + FullPath(fileName) + "\": ";
}

// Enough non-ASCII bytes in the parts read to tell how much of them reads as Cyrillic words.
constexpr std::uint64_t kEnoughHigh = 4096;

// Valid UTF-8 with no Cyrillic word in it: its few non-ASCII bytes may as well be Cyrillic
// letters of a single-byte set ("том" in CP866 is valid UTF-8). The parts read tell when they
// hold enough of them; else the whole text, whose non-ASCII bytes are then few.
std::string CheckFewUtf8(std::FILE* file, const std::string& fileName, const TStopAsked& stop,
                         TFileScan& scan, std::size_t part) {
    if (part < kBlockSize && scan.Single.Tally().High < kEnoughHigh) {
        TFileScan whole;
        whole.MaybeUtf8 = false;
        whole.CountRead = false;
        ReadFile(file, fileName, stop, kBlockSize, whole);
        scan.Single = whole.Single;
    }
    if (const char* set = SingleByteWords(scan.Single.Tally())) {
        throw EUnknownCharset(CannotTell(fileName) +
                              "it is valid UTF-8, but it has no Cyrillic UTF-8 words, and its "
                              "non-ASCII bytes read as Cyrillic words in " +
                              set);
    }
    return "utf8mb4";
}

} // namespace

std::string DetectCharset(const std::string& fileName, const TStopAsked& stop) {
    TFileHandle file = OpenInput(fileName);
    // Telling takes a reading of its own; a pipe would have nothing left for the conversion.
    if (!IsSeekable(file.get())) {
        throw EUnknownCharset(CannotTell(fileName) + "it can be read only once");
    }
    const std::size_t part = PartRead(FileSize(file.get()));
    TFileScan scan;
    ReadFile(file.get(), fileName, stop, part, scan);
    if (scan.MaybeUtf8) {
        if (!scan.Whole.Seen().NonAscii) {
            return "";
        }
        return scan.Whole.Seen().CyrillicWord
                   ? "utf8mb4"
                   : CheckFewUtf8(file.get(), fileName, stop, scan, part);
    }
    std::string message = CannotTell(fileName);
    if (MostlyUtf8(scan.Read)) {
        message += "it is mostly UTF-8, but line " +
                   std::to_string(LineAt(fileName, scan.Whole.FirstError())) +
                   " is not (mixed encodings?)";
        throw EUnknownCharset(message);
    }
    if (scan.Read.Utf8Words > 0 || scan.Single.Tally().Utf8Letters > 0) {
        throw EUnknownCharset(message + "it holds UTF-8 text and text in another encoding (mixed "
                                        "encodings?)");
    }
    if (scan.ByteOrderMark) {
        throw EUnknownCharset(message + "it starts with a UTF-8 byte order mark but is not UTF-8");
    }
    const TCyrillicVerdict verdict = DecideCharset(scan.Single.Tally());
    if (verdict.Name != nullptr) {
        return verdict.Name;
    }
    if (verdict.Other != nullptr) {
        message += std::string("it reads as ") + verdict.Most + ", but line " +
                   std::to_string(LineAt(fileName, verdict.OtherOffset)) + " reads as " +
                   verdict.Other + " (mixed encodings?)";
    } else {
        message += verdict.Why;
    }
    throw EUnknownCharset(message);
}

} // namespace quenlo
