#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// The script's destination. A file is written to a temporary file beside it and put in place
// only by Commit(), so a failed or interrupted run leaves an existing file as it was. A stream
// given by the caller is written to directly.
class TOutputFile {
public:
    TOutputFile() = default;
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;
    ~TOutputFile() { Discard(); }

    // Raises "Cannot create file ..." with the full path and the system's reason.
    void Create(const std::string& fileName);
    void Attach(std::FILE* stream, const std::string& name);
    void Write(std::string_view bytes);
    void Commit();
    // Closes and removes the temporary file, if any.
    void Discard() noexcept;

private:
    [[noreturn]] void Fail(const char* what, int error);
    [[noreturn]] void Fail(const char* what, const std::string& reason);

    std::string FFileName;
    std::string FTempName;
    std::FILE* FFile = nullptr;
    bool FOwned = false;
};
