/*
 * Forwards creating, writing and committing an output to the TFileWriter that each object owns.
 * CommitTogether() puts two outputs in place as a pair.
 */
#include "quenlo/OutputFile.h"

#include "base/ByteBuffer.h"
#include "writing/FileWriter.h"

namespace quenlo {

TOutputFile::TOutputFile() : FWriter(std::make_unique<TFileWriter>()) {}

TOutputFile::~TOutputFile() = default;

void TOutputFile::Create(const std::string& fileName, int input) {
    FWriter->Create(fileName, input);
}

void TOutputFile::Attach(std::FILE* stream, const std::string& name) {
    FWriter->Attach(stream, name);
}

void TOutputFile::Write(TByteBuffer& bytes) {
    FWriter->Write(bytes, OnWait);
}

// The bytes go into a local buffer first, so the caller's own bytes stay as they were.
void TOutputFile::Write(std::string_view bytes) {
    TByteBuffer copy;
    copy += bytes;
    Write(copy);
}

void TOutputFile::Commit() {
    FWriter->Commit();
}

void TOutputFile::Prepare() {
    FWriter->Prepare();
}

void TOutputFile::Discard() noexcept {
    FWriter->Discard();
}

bool TOutputFile::Spooled() const {
    return FWriter->Spooled();
}

void TOutputFile::Cancel() noexcept {
    FWriter->Cancel();
}

// Both are prepared before either commits, so an exception from Prepare() leaves neither
// committed. The second goes first only when it is spooled and the first is not.
void CommitTogether(TOutputFile& first, TOutputFile& second) {
    first.Prepare();
    second.Prepare();
    const bool secondFirst = second.Spooled() && !first.Spooled();
    (secondFirst ? second : first).Commit();
    (secondFirst ? first : second).Commit();
}

} // namespace quenlo
