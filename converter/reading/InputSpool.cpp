/*
 * Turns one-pass input into a file that can be rewound: the read-ahead thread fills blocks while
 * the calling thread writes them out, and the two trade buffers. End of input, read errors and
 * cancellation all arrive through Take(), and failures leave as exceptions.
 */
#include "reading/InputSpool.h"

#include <cerrno>
#include <vector>

#include "quenlo/Names.h"
#include "quenlo/QuenloError.h"
#include "reading/LineReader.h"

namespace quenlo {

namespace {

[[noreturn]] void FailSpool(const char* what, const std::string& folder,
                            const std::string& fileName, int error) {
    throw EQuenloError(std::string(what) + " a spool file in folder \"" +
                       Visible(folder, std::string::npos) + "\" for \"" + FullPath(fileName) +
                       "\". " + SystemReason(error));
}

} // namespace

TFileHandle TInputSpool::Copy(const std::string& fileName) {
    constexpr std::size_t kBlockSize = 1 << 20;
    TFileHandle input = OpenInput(fileName);
    const std::string folder = SpoolFolder();
    TFileHandle spool(OpenSpool(folder));
    if (!spool) {
        FailSpool("Cannot create", folder, fileName, errno);
    }
    // Three buffers go round: one being read into, one being written out, one given back.
    std::vector<char> block;
    std::vector<char> spare(kBlockSize);
    FAhead.Start(fileno(input.get()), 0, kBlockSize, 0);
    for (;;) {
        int error = 0;
        const std::size_t got = FAhead.Take(block, error, OnWait);
        if (error != 0) {
            throw EQuenloError(FileMessage("Cannot read", fileName, SystemReason(error)));
        }
        if (got == 0) {
            break;
        }
        // Giving the spare before the write lets the next read overlap it; the swap brings back
        // the block written before, which becomes the next spare.
        FAhead.Give(spare);
        if (std::fwrite(block.data(), 1, got, spool.get()) != got) {
            FailSpool("Cannot write", folder, fileName, errno);
        }
    }
    FAhead.Stop();
    // Flushing brings out write errors that fwrite left buffered, before the spool is handed over
    // at its start.
    if (std::fflush(spool.get()) != 0 || std::fseek(spool.get(), 0, SEEK_SET) != 0) {
        FailSpool("Cannot write", folder, fileName, errno);
    }
    return spool;
}

} // namespace quenlo
