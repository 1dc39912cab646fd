#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/ByteBuffer.h"
#include "platform/FileHandle.h"
#include "platform/Platform.h"
#include "platform/WorkerThread.h"
#include "quenlo/QuenloError.h"

namespace quenlo {

// What TOutputFile does (see there): the script's destination, written all or nothing. A regular
// file is written to a temporary file beside it and renamed into place only by Commit(); the new
// file takes over the old one's permission bits, group and, where the process may set it, owner. A
// symbolic link is written through, also when its target does not exist yet. A stream, a device or
// pipe named as the target, and a descriptor's name (/dev/stdout, /dev/fd/N) get the script only at
// Commit(), from a spool file in $TMPDIR (else /tmp), so that a refused line or an interruption
// never leaves half a script there either (a reader such as mysql would load it). The writing
// itself happens on a thread of its own, so the conversion goes on meanwhile.
class TFileWriter {
public:
    TFileWriter() = default;
    TFileWriter(const TFileWriter&) = delete;
    TFileWriter& operator=(const TFileWriter&) = delete;
    ~TFileWriter() { Discard(); }

    // Raises "Cannot create file ..." with the full path and the system's reason, also
    // "Permission denied" for an existing file the user may not write. input is the
    // descriptor of the file being converted, if any: its cache is kept should it be the target.
    void Create(const std::string& fileName, int input = -1);
    // Writes to a stream the caller owns; name is how messages call it.
    void Attach(std::FILE* stream, const std::string& name);
    // Hands bytes over to be written; bytes comes back empty, ready to be filled again. onWait
    // is called about every 0.1 s while the bytes before are still being written.
    void Write(TByteBuffer& bytes, const std::function<void()>& onWait);
    void Commit();
    // Writes everything out but the last step, the rename or the copy from the spool, which
    // Commit() takes then.
    void Prepare();
    // Drops what was written: removes the temporary or spool file.
    void Discard() noexcept;

    bool Spooled() const { return !FSpoolFolder.empty(); }

    // From any thread: sending a spooled script at Commit(), which may wait for ever for a named
    // pipe's reader or for a slow reader to take the bytes, stops at once, also when it has not
    // begun yet. Commit() then raises "Operation canceled", or ECutShort once bytes went out.
    void Cancel() noexcept { FWake.Wake(); }

private:
    [[noreturn]] void Fail(const char* what, int error);
    // A failure of the spool file rather than of the destination.
    [[noreturn]] void FailSpool(const char* what, int error);
    bool AttachDescriptor(const std::string& fileName);
    void CreateTemporary(const std::string& target, int input);
    void OpenReplaced(int input);
    void CreateSpool();
    void CopySpool();
    void StartWriter();
    void StopWriter() noexcept;
    void WriterLoop();
    void WaitForWriter(const std::function<void()>& waiting);
    void Written(std::uint64_t size) noexcept;

    static constexpr std::uint64_t kFlushStep = 8 << 20;

    std::string FFileName;             // as the caller named it, for messages
    bool FIsStream = false;            // FFileName is a stream's name, not a path
    std::string FTarget;               // the file that the temporary file replaces, links resolved
    std::string FTempName;             // the temporary file beside FTarget
    std::string FDirectPath;           // a device or pipe that gets the spooled script at Commit()
    std::FILE* FDestination = nullptr; // the caller's stream, not owned
    TFileHandle FOwnedDestination;     // a descriptor's stream opened for FDestination
    std::string FSpoolFolder;          // where the spool file is, when spooling
    std::FILE* FFile = nullptr;        // what the writer writes to: temporary or spool, owned
    bool FReplacing = false;           // the temporary file will be renamed over a file
    bool FPrepared = false;            // all written; only the last step of Commit() is left
    TFileHandle FReplaced;             // that file, for its cache; none when it is the input
    std::uint64_t FWritten = 0;        // bytes in the temporary file
    std::uint64_t FFlushed = 0;        // of those, the bytes whose writing out has been started

    TWriteWaker FWake;   // stops the sending of a spooled script
    TByteBuffer FQueued; // the bytes the writer is writing
    bool FBusy = false;  // FQueued is not written yet
    int FWriteError = 0;
    TWorkerThread FWriter; // last: it stops before the state it shares goes
};

// The file that a name stands for once its symbolic links are followed, as the script is
// written through them, also when the last link points to a file not there yet; empty with
// error set when a link cannot be read or there are too many (ELOOP).
std::filesystem::path LinkTarget(const std::string& fileName, std::error_code& error);

} // namespace quenlo
