#include "OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>

#include "DQuenlo.h"
#include "LineReader.h"

namespace fs = std::filesystem;

void TOutputFile::Fail(const char* what, int error) {
    Fail(what, std::string(std::strerror(error != 0 ? error : EIO)));
}

void TOutputFile::Fail(const char* what, const std::string& reason) {
    Discard();
    throw EQuenloError(std::string(what) + " file \"" +
                       (FIsStream ? FFileName : FullPath(FFileName)) + "\". " + reason);
}

void TOutputFile::Create(const std::string& fileName, int input) {
    Discard();
    FFileName = fileName;
    FIsStream = false;
    if (fileName.empty()) {
        Fail("Cannot create", ENOENT);
    }
    std::error_code error;
    // A link is written through: the file it points to is replaced, not the link.
    fs::path target = fileName;
    if (fs::is_symlink(target, error)) {
        target = fs::weakly_canonical(target, error);
    }
    fs::file_status status = fs::status(target, error);
    if (fs::is_directory(status)) {
        Fail("Cannot create", EISDIR);
    }
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        FDirectPath = target.string();
        CreateSpool();
    } else {
        CreateTemporary(target.string(), input);
    }
    StartWriter();
}

void TOutputFile::Attach(std::FILE* stream, const std::string& name) {
    Discard();
    FFileName = name;
    FIsStream = true;
    FDestination = stream;
    CreateSpool();
    StartWriter();
}

// The temporary file lives in the target's folder so that the final rename stays on one file
// system and replaces the target in one step.
void TOutputFile::CreateTemporary(const std::string& target, int input) {
    FTarget = target;
    OpenReplaced(input);
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%08x.tmp", random());
        FTempName = target + suffix;
        errno = 0;
        FFile = std::fopen(FTempName.c_str(), "wbx");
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
}

// The script being replaced is usually still in the page cache. Its pages are given back as the
// new script is written, so that the new one reuses them instead of the cache growing by the
// script's size. Only the cache is dropped: the old file itself stays until Commit().
void TOutputFile::OpenReplaced(int input) {
    FWritten = FFlushed = 0;
    std::error_code error;
    FReplacing = fs::exists(FTarget, error);
    FReplaced.reset(std::fopen(FTarget.c_str(), "rb"));
    struct stat replaced {};
    struct stat converted {};
    if (FReplaced && input >= 0 &&
        (fstat(fileno(FReplaced.get()), &replaced) != 0 || fstat(input, &converted) != 0 ||
         (replaced.st_dev == converted.st_dev && replaced.st_ino == converted.st_ino))) {
        FReplaced.reset();
    }
}

void TOutputFile::CreateSpool() {
    errno = 0;
    FFile = std::tmpfile();
    if (FFile == nullptr) {
        Fail("Cannot create",
             std::string("No temporary file: ") + std::strerror(errno != 0 ? errno : EIO));
    }
    std::setvbuf(FFile, nullptr, _IONBF, 0);
}

void TOutputFile::StartWriter() {
    FBusy = FStopping = false;
    FWriteError = 0;
    FWriter = std::thread(&TOutputFile::WriterLoop, this);
}

void TOutputFile::StopWriter() noexcept {
    if (!FWriter.joinable()) {
        return;
    }
    {
        std::lock_guard lock(FMutex);
        FStopping = true;
    }
    FChanged.notify_all();
    FWriter.join();
}

void TOutputFile::WriterLoop() {
    std::unique_lock lock(FMutex);
    for (;;) {
        FChanged.wait(lock, [this] { return FBusy || FStopping; });
        if (!FBusy) {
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
        FChanged.notify_all();
    }
}

// Page-cache housekeeping after size more bytes went to the temporary file; advice only, so
// failures are ignored.
void TOutputFile::Written(std::uint64_t size) noexcept {
    if (FReplaced) {
        posix_fadvise(fileno(FReplaced.get()), static_cast<off_t>(FWritten),
                      static_cast<off_t>(size), POSIX_FADV_DONTNEED);
    }
    FWritten += size;
    // Replacing a file by renaming makes the file system write the new file's data out at the
    // rename, all at once (ext4 does, for safety after a crash). Starting that every few
    // megabytes spreads it over the run instead of adding it at the end. A new file is written
    // out at the kernel's own pace, after the run.
    if (FReplacing && FWritten - FFlushed >= kFlushStep) {
        sync_file_range(fileno(FFile), static_cast<off_t>(FFlushed),
                        static_cast<off_t>(FWritten - FFlushed), SYNC_FILE_RANGE_WRITE);
        FFlushed = FWritten;
    }
}

// Waits until the writer has written all it was given; raises its error, if any.
void TOutputFile::WaitForWriter() {
    std::unique_lock lock(FMutex);
    FChanged.wait(lock, [this] { return !FBusy; });
    if (int error = FWriteError; error != 0) {
        lock.unlock();
        Fail("Cannot write", error);
    }
}

void TOutputFile::Write(TByteBuffer& bytes) {
    if (bytes.empty()) {
        return;
    }
    WaitForWriter();
    {
        std::lock_guard lock(FMutex);
        FQueued.swap(bytes);
        FBusy = true;
    }
    FChanged.notify_all();
    bytes.reserve(FQueued.capacity());
}

void TOutputFile::Truncate(std::uint64_t size) {
    WaitForWriter();
    errno = 0;
    if (ftruncate(fileno(FFile), static_cast<off_t>(size)) != 0 ||
        fseeko(FFile, static_cast<off_t>(size), SEEK_SET) != 0) {
        Fail("Cannot write", errno);
    }
    FWritten = size;
    FFlushed = std::min(FFlushed, size);
}

void TOutputFile::CopySpool() {
    errno = 0;
    if (std::fflush(FFile) != 0 || std::fseek(FFile, 0, SEEK_SET) != 0) {
        Fail("Cannot write", errno);
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> opened(nullptr, std::fclose);
    std::FILE* destination = FDestination;
    if (destination == nullptr) {
        opened.reset(std::fopen(FDirectPath.c_str(), "wb"));
        if (!opened) {
            Fail("Cannot create", errno);
        }
        destination = opened.get();
    }
    std::string block(1 << 20, '\0');
    while (std::size_t got = std::fread(block.data(), 1, block.size(), FFile)) {
        if (std::fwrite(block.data(), 1, got, destination) != got) {
            Fail("Cannot write", errno);
        }
    }
    if (std::ferror(FFile) || std::fflush(destination) != 0) {
        Fail("Cannot write", errno);
    }
    if (opened && std::fclose(opened.release()) != 0) {
        Fail("Cannot write", errno);
    }
}

void TOutputFile::Commit() {
    WaitForWriter();
    StopWriter();
    if (FTempName.empty()) {
        CopySpool();
        Discard();
        return;
    }
    errno = 0;
    int closed = std::fclose(FFile);
    FFile = nullptr;
    if (closed != 0) {
        Fail("Cannot write", errno);
    }
    FReplaced.reset();
    std::error_code error;
    fs::rename(FTempName, FTarget, error);
    if (error) {
        Fail("Cannot create", error.message());
    }
    FTempName.clear();
}

void TOutputFile::Discard() noexcept {
    StopWriter();
    if (FFile != nullptr) {
        std::fclose(FFile); // a spool file goes away with it
        FFile = nullptr;
    }
    if (!FTempName.empty()) {
        std::remove(FTempName.c_str());
        FTempName.clear();
    }
    FReplaced.reset();
    FDestination = nullptr;
    FDirectPath.clear();
}
