#pragma once

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

// The script's destination. A file is written to a temporary file beside it and put in place
// only by Commit(), so a failed or interrupted run leaves an existing file as it was. A stream
// given by the caller is written to directly. The writing itself happens on a thread of its own,
// so that the conversion goes on while the system takes the previous piece.
class TOutputFile {
public:
    TOutputFile() = default;
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;
    ~TOutputFile() { Discard(); }

    // Raises "Cannot create file ..." with the full path and the system's reason.
    void Create(const std::string& fileName);
    void Attach(std::FILE* stream, const std::string& name);
    // Hands bytes over to be written; bytes comes back empty, ready to be filled again.
    void Write(std::string& bytes);
    // Writes a copy of bytes, for small pieces.
    void Write(std::string_view bytes) {
        std::string copy(bytes);
        Write(copy);
    }
    void Commit();
    // Closes and removes the temporary file, if any.
    void Discard() noexcept;

private:
    [[noreturn]] void Fail(const char* what, int error);
    [[noreturn]] void Fail(const char* what, const std::string& reason);
    void StartWriter();
    void StopWriter() noexcept;
    void WriterLoop();
    void WaitForWriter();

    std::string FFileName;
    std::string FTempName;
    std::FILE* FFile = nullptr;
    bool FOwned = false;

    std::thread FWriter;
    std::mutex FMutex;
    std::condition_variable FChanged;
    std::string FQueued; // the bytes the writer is writing
    bool FBusy = false;  // FQueued is not written yet
    bool FStopping = false;
    int FWriteError = 0;
};
