#include "OutputFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "DQuenlo.h"
#include "LineReader.h"

void TOutputFile::Fail(const char* what, int error) {
    Fail(what, std::string(std::strerror(error ? error : EIO)));
}

void TOutputFile::Fail(const char* what, const std::string& reason) {
    Discard();
    throw EQuenloError(std::string(what) + " file \"" + FullPath(FFileName) + "\". " + reason);
}

void TOutputFile::Create(const std::string& fileName) {
    Discard();
    FFileName = fileName;
    namespace fs = std::filesystem;
    std::error_code ignored;
    if (fileName.empty()) {
        Fail("Cannot create", ENOENT);
    }
    if (fs::is_directory(fileName, ignored)) {
        Fail("Cannot create", EISDIR);
    }
    // The temporary file lives in the target's folder so that the final rename stays on one
    // file system and cannot fail half-way.
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%08x.tmp", random());
        FTempName = fileName + suffix;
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
    FOwned = true;
    std::setvbuf(FFile, nullptr, _IONBF, 0); // writes come in large pieces already
    StartWriter();
}

void TOutputFile::Attach(std::FILE* stream, const std::string& name) {
    Discard();
    FFileName = name;
    FFile = stream;
    FOwned = false;
    StartWriter();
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

// Waits until the writer has written all it was given; raises its error, if any.
void TOutputFile::WaitForWriter() {
    std::unique_lock lock(FMutex);
    FChanged.wait(lock, [this] { return !FBusy; });
    if (int error = FWriteError; error != 0) {
        lock.unlock();
        Fail("Cannot write", error);
    }
}

void TOutputFile::Write(std::string& bytes) {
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

void TOutputFile::Commit() {
    WaitForWriter();
    StopWriter();
    if (!FOwned) {
        errno = 0;
        if (std::fflush(FFile) != 0) {
            Fail("Cannot write", errno);
        }
        FFile = nullptr;
        return;
    }
    errno = 0;
    int closed = std::fclose(FFile);
    FFile = nullptr;
    if (closed != 0) {
        Fail("Cannot write", errno);
    }
    std::error_code error;
    std::filesystem::rename(FTempName, FFileName, error);
    if (error) {
        Fail("Cannot create", error.message());
    }
    FTempName.clear();
    FOwned = false;
}

void TOutputFile::Discard() noexcept {
    StopWriter();
    if (FOwned && FFile != nullptr) {
        std::fclose(FFile);
    }
    FFile = nullptr;
    FOwned = false;
    if (!FTempName.empty()) {
        std::remove(FTempName.c_str());
        FTempName.clear();
    }
}
