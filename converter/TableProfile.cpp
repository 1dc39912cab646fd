/*
 * Profiles an export by running a fresh profiler over its lines; the reader outlives each Read, so
 * Cancel has one to reach at any time.
 */
#include "quenlo/TableProfile.h"

#include "reading/LineReader.h"
#include "sql/TableProfiler.h"

namespace quenlo {

class TExportProfiler::TReader : public TLineReader {};

TExportProfiler::TExportProfiler() : FReader(std::make_unique<TReader>()) {}

// Defaulted here because unique_ptr can delete a TReader only where that type is complete.
TExportProfiler::~TExportProfiler() = default;

TTableProfile TExportProfiler::Read(const std::string& fileName) {
    FReader->Open(fileName);
    TTableProfiler profiler(CharsetName, JoinRepeated);
    TTableProfile profile = profiler.Read(*FReader, OnProgress);
    FReader->CheckUnchanged();
    FReader->Close();
    return profile;
}

void TExportProfiler::Cancel() noexcept {
    FReader->Cancel();
}

} // namespace quenlo
