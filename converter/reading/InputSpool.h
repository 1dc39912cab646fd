#pragma once

#include <functional>
#include <string>

#include "platform/FileHandle.h"
#include "reading/ReadAhead.h"

namespace quenlo {

// Copies an input that can be read only once, such as a pipe, into a spool file that can be read
// again, byte for byte. The spool goes away with its handle, however the run ends.
class TInputSpool {
public:
    // Called about every 0.1 s while the copy waits for the input; it may raise to give up.
    std::function<void()> OnWait;

    // The spool, read back from its start. Raises "Cannot open file ...", "Cannot read file ..."
    // or "Cannot write a spool file ..." with the system's reason.
    TFileHandle Copy(const std::string& fileName);
    // From any thread: Copy() raises "Operation canceled".
    void Cancel() noexcept { FAhead.Cancel(); }

private:
    TReadAhead FAhead;
};

} // namespace quenlo
