#include "writing/FileWriter.h"

#include <cerrno>
#include <filesystem>
#include <random>

#include "platform/Platform.h"
#include "quenlo/Names.h"
#include "quenlo/QuenloError.h"

namespace quenlo {

namespace fs = std::filesystem;

void TFileWriter::Fail(const char* what, int error) {
    Discard();
    throw EQuenloError(std::string(what) + " file \"" +
                       (FIsStream ? FFileName : FullPath(FFileName)) + "\". " +
                       SystemReason(error));
}

void TFileWriter::FailSpool(const char* what, int error) {
    const std::string folder = FSpoolFolder;
    Discard();
    throw EQuenloError(
        std::string(what) + " a spool file in folder \"" + Visible(folder, std::string::npos) +
        "\" for \"" + (FIsStream ? FFileName : FullPath(FFileName)) + "\". " + SystemReason(error));
}

// A descriptor's name gets the script as "-" does, through the descriptor the program was
// given: opening the name again would fail for a pipe's, and would truncate a file that a shell
// opened for appending.
bool TFileWriter::AttachDescriptor(const std::string& fileName) {
    const int descriptor = DescriptorNamed(fileName);
    if (descriptor < 0) {
        return false;
    }
    FOwnedDestination.reset(DuplicateForWriting(descriptor));
    if (!FOwnedDestination) {
        Fail("Cannot create", errno);
    }
    FDestination = FOwnedDestination.get();
    CreateSpool();
    StartWriter();
    return true;
}

void TFileWriter::Create(const std::string& fileName, int input) {
    Discard();
    FFileName = fileName;
    FIsStream = false;
    if (fileName.empty()) {
        Fail("Cannot create", ENOENT);
    }
    if (AttachDescriptor(fileName)) {
        return;
    }
    // A link is written through: the file it points to is replaced or made, not the link.
    std::error_code error;
    const fs::path target = LinkTarget(fileName, error);
    if (error) {
        Fail("Cannot create", error.value());
    }
    fs::file_status status = fs::status(target, error);
    if (error && error != std::errc::no_such_file_or_directory) {
        Fail("Cannot create", error.value());
    }
    if (fs::is_directory(status)) {
        Fail("Cannot create", EISDIR);
    }
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        FDirectPath = NameOf(target);
        CreateSpool();
    } else {
        CreateTemporary(NameOf(target), input);
    }
    StartWriter();
}

void TFileWriter::Attach(std::FILE* stream, const std::string& name) {
    Discard();
    FFileName = name;
    FIsStream = true;
    FDestination = stream;
    CreateSpool();
    StartWriter();
}

namespace {

// The longest file name most file systems take, in bytes (UTF-16 units on Windows, of which a
// UTF-8 name has no more than bytes).
constexpr std::size_t kMaxNameBytes = 255;
constexpr std::size_t kSuffixBytes = 13; // ".xxxxxxxx.tmp"

// The bytes of path's last name.
std::size_t NameBytes(const std::string& path) {
    return NameOf(PathOf(path).filename()).size();
}

// path with its last name cut to at most bytes bytes, not inside a UTF-8 character.
std::string TemporaryStem(const std::string& path, std::size_t bytes) {
    const std::size_t name = path.size() - NameBytes(path);
    std::size_t end = name + std::min(bytes, path.size() - name);
    while (end > name && end < path.size() &&
           (static_cast<unsigned char>(path[end]) & 0xC0) == 0x80) {
        --end;
    }
    return path.substr(0, end);
}

} // namespace

// The temporary file lives in the target's folder so that the final rename stays on one file
// system and replaces the target in one step.
void TFileWriter::CreateTemporary(const std::string& target, int input) {
    FTarget = target;
    std::error_code missing;
    FReplacing = fs::exists(PathOf(target), missing);
    // Renaming needs only the folder's permission; like cp, refuse a file the user may not write.
    if (FReplacing && WriteRefused(target)) {
        Fail("Cannot create", EACCES);
    }
    OpenReplaced(input);
    // The suffix must fit whatever the target's name is: a name near the file system's limit
    // gives up the end of its stem instead.
    std::string stem = TemporaryStem(target, kMaxNameBytes - kSuffixBytes);
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[kSuffixBytes + 1];
        std::snprintf(suffix, sizeof suffix, ".%08x.tmp", random());
        FTempName = stem + suffix;
        errno = 0;
        FFile = OpenForWriting(FTempName, true);
        if (FFile == nullptr && errno == ENAMETOOLONG && NameBytes(stem) > 0) {
            // A file system whose names are shorter still (eCryptfs allows 143 bytes).
            stem = TemporaryStem(target, NameBytes(stem) / 2);
            --attempt;
            continue;
        }
        if (FFile != nullptr || errno != EEXIST) {
            break;
        }
    }
    if (FFile == nullptr) {
        int error = errno;
        FTempName.clear();
        Fail("Cannot create", error);
    }
    std::setvbuf(FFile, nullptr, _IONBF, 0); // writes come in large pieces already
    if (FReplacing) {
        if (!KeepOwnerAndMode(FFile, target)) {
            Fail("Cannot create", errno);
        }
    }
}

// The script being replaced is usually still in the page cache. Its pages are given back as the
// new script is written, so that the new one reuses them instead of the cache growing by the
// script's size. Only the cache is dropped: the old file itself stays until Commit().
void TFileWriter::OpenReplaced(int input) {
    FWritten = FFlushed = 0;
    FReplaced.reset(OpenForReading(FTarget));
    TFileStamp replaced;
    TFileStamp converted;
    if (FReplaced && input >= 0 &&
        (!StampOf(fileno(FReplaced.get()), replaced) || !StampOf(input, converted) ||
         replaced.SameFile(converted))) {
        FReplaced.reset();
    }
}

void TFileWriter::CreateSpool() {
    FSpoolFolder = SpoolFolder();
    FFile = OpenSpool(FSpoolFolder);
    if (FFile == nullptr) {
        FailSpool("Cannot create", errno);
    }
    std::setvbuf(FFile, nullptr, _IONBF, 0);
}

void TFileWriter::StartWriter() {
    FBusy = false;
    FWriteError = 0;
    FWriter.Start([this] { WriterLoop(); });
}

// Bytes handed over already are written first.
void TFileWriter::StopWriter() noexcept {
    FWriter.Stop();
}

void TFileWriter::WriterLoop() {
    std::unique_lock lock(FWriter.Mutex);
    for (;;) {
        if (!FWriter.WaitOrStop(lock, [this] { return FBusy; })) {
            return;
        }
        lock.unlock();
        int error = 0;
        errno = 0;
        if (std::fwrite(FQueued.data(), 1, FQueued.size(), FFile) != FQueued.size()) {
            error = errno != 0 ? errno : EIO;
        } else if (!FTempName.empty()) {
            Written(FQueued.size());
        }
        lock.lock();
        if (FWriteError == 0) {
            FWriteError = error;
        }
        FQueued.clear();
        FBusy = false;
        FWriter.Changed.notify_all();
    }
}

// Page-cache housekeeping after size more bytes went to the temporary file; advice only, so
// failures are ignored.
void TFileWriter::Written(std::uint64_t size) noexcept {
    if (FReplaced) {
        DropCache(FReplaced.get(), FWritten, size);
    }
    FWritten += size;
    // Replacing a file by renaming makes the file system write the new file's data out at the
    // rename, all at once (ext4 does, for safety after a crash). Starting that every few
    // megabytes spreads it over the run instead of adding it at the end. A new file is written
    // out at the kernel's own pace, after the run.
    if (FReplacing && FWritten - FFlushed >= kFlushStep) {
        StartWriteOut(FFile, FFlushed, FWritten - FFlushed);
        FFlushed = FWritten;
    }
}

// Waits until the writer has written all it was given; raises its error, if any.
void TFileWriter::WaitForWriter(const std::function<void()>& waiting) {
    std::unique_lock lock(FWriter.Mutex);
    FWriter.WaitCalling(
        lock, [this] { return !FBusy; }, waiting);
    if (int error = FWriteError; error != 0) {
        lock.unlock();
        if (Spooled()) {
            FailSpool("Cannot write", error);
        }
        Fail("Cannot write", error);
    }
}

void TFileWriter::Write(TByteBuffer& bytes, const std::function<void()>& onWait) {
    if (bytes.empty()) {
        return;
    }
    WaitForWriter(onWait);
    {
        std::lock_guard lock(FWriter.Mutex);
        FQueued.swap(bytes);
        FBusy = true;
    }
    FWriter.Changed.notify_all();
    bytes.reserve(FQueued.capacity());
}

void TFileWriter::CopySpool() {
    errno = 0;
    if (std::fflush(FFile) != 0 || std::fseek(FFile, 0, SEEK_SET) != 0) {
        FailSpool("Cannot write", errno);
    }
    TFileHandle opened;
    std::FILE* destination = FDestination;
    if (destination == nullptr) {
        opened.reset(FWake.Open(FDirectPath));
        if (!opened) {
            Fail("Cannot create", errno);
        }
        destination = opened.get();
    }
    // Bytes the caller's stream holds go first.
    if (std::fflush(destination) != 0) {
        Fail("Cannot write", errno);
    }
    std::string block(1 << 20, '\0');
    std::uint64_t sent = 0;
    while (std::size_t got = std::fread(block.data(), 1, block.size(), FFile)) {
        std::uint64_t written = 0;
        if (!FWake.Write(destination, block.data(), got, written)) {
            const int error = errno;
            if (error == ECANCELED && sent + written > 0) {
                const std::string name = FIsStream ? FFileName : FullPath(FFileName);
                Discard();
                throw ECutShort("Sending \"" + name + "\" stopped after " +
                                std::to_string(sent + written) +
                                " bytes; the rest was not written");
            }
            Fail("Cannot write", error);
        }
        sent += written;
    }
    if (std::ferror(FFile)) {
        FailSpool("Cannot read", errno);
    }
    if (opened && std::fclose(opened.release()) != 0) {
        Fail("Cannot write", errno);
    }
}

void TFileWriter::Prepare() {
    if (FPrepared) {
        return;
    }
    WaitForWriter({});
    StopWriter();
    if (!FTempName.empty()) {
        errno = 0;
        int closed = std::fclose(FFile);
        FFile = nullptr;
        if (closed != 0) {
            Fail("Cannot write", errno);
        }
        FReplaced.reset();
    }
    FPrepared = true;
}

void TFileWriter::Commit() {
    Prepare();
    if (FTempName.empty()) {
        CopySpool();
        Discard();
        return;
    }
    if (!MoveIntoPlace(FTempName, FTarget)) {
        Fail("Cannot create", errno);
    }
    FTempName.clear();
    FPrepared = false;
}

fs::path LinkTarget(const std::string& fileName, std::error_code& error) {
    error.clear();
    fs::path target = PathOf(fileName);
    for (int links = 0; fs::is_symlink(target, error); ++links) {
        constexpr int kMaxLinks = 40; // as the kernel allows
        if (links == kMaxLinks) {
            error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
            return {};
        }
        fs::path next = fs::read_symlink(target, error);
        if (error) {
            return {};
        }
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    // is_symlink() reports a name that is not there as an error; it is simply no link.
    error.clear();
    return target;
}

void TFileWriter::Discard() noexcept {
    StopWriter();
    if (FFile != nullptr) {
        std::fclose(FFile); // a spool file goes away with it
        FFile = nullptr;
    }
    if (!FTempName.empty()) {
        std::error_code ignored;
        fs::remove(PathOf(FTempName), ignored);
        FTempName.clear();
    }
    FReplaced.reset();
    FDestination = nullptr;
    FOwnedDestination.reset();
    FDirectPath.clear();
    FSpoolFolder.clear();
    FPrepared = false;
}

} // namespace quenlo
