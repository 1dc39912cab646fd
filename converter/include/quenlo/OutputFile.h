#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "quenlo/QuenloError.h" // ECutShort, which Commit() raises

namespace quenlo {

class TByteBuffer;
class TFileWriter;

// The script's destination, written all or nothing. A regular file is written to a temporary
// file beside it and renamed into place only by Commit(); the new file takes over the old one's
// permission bits, group and, where the process may set it, owner. A symbolic link is written
// through, also when its target does not exist yet. A stream, a device or pipe named as the
// target, and a descriptor's name (/dev/stdout, /dev/fd/N) get the script only at Commit(), from
// a spool file in $TMPDIR (else /tmp), so that a refused line or an interruption never leaves
// half a script there either (a reader such as mysql would load it). The writing itself happens
// on a thread of its own, so the conversion goes on meanwhile.
class TOutputFile {
public:
    TOutputFile();
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;
    ~TOutputFile();

    // Raises "Cannot create file ..." with the full path and the system's reason, also
    // "Permission denied" for an existing file the user may not write. input is the
    // descriptor of the file being converted, if any: its cache is kept should it be the target.
    void Create(const std::string& fileName, int input = -1);
    // Writes to a stream the caller owns; name is how messages call it.
    void Attach(std::FILE* stream, const std::string& name);
    // Hands bytes over to be written; bytes comes back empty, ready to be filled again. The
    // converter's own way of writing: TByteBuffer is not part of its public headers.
    void Write(TByteBuffer& bytes);
    // Writes a copy of bytes, for small pieces.
    void Write(std::string_view bytes);
    void Commit();
    // Writes everything out but the last step, the rename or the copy from the spool, which
    // Commit() takes then.
    void Prepare();
    // Drops what was written: removes the temporary or spool file.
    void Discard() noexcept;

    bool Spooled() const;

    // From any thread: sending a spooled script at Commit(), which may wait for ever for a named
    // pipe's reader or for a slow reader to take the bytes, stops at once, also when it has not
    // begun yet. Commit() then raises "Operation canceled", or ECutShort once bytes went out.
    void Cancel() noexcept;

    // Called about every 0.1 s while Write() waits for the bytes before to be written, as it may
    // on a slow disk; it may raise to give up the waiting.
    std::function<void()> OnWait;

private:
    std::unique_ptr<TFileWriter> FWriter;
};

// Puts two files in place both or neither, as far as one can: both are written out first, then
// a spooled one is copied to its destination, which may fail (a full device), and only then
// is a temporary file renamed over its target.
void CommitTogether(TOutputFile& first, TOutputFile& second);

} // namespace quenlo
