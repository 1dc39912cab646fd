#pragma once

#include <cstdint>
#include <string>

#include "DQuenlo.h"
#include "OutputFile.h"

// The records --skip-invalid leaves out, copied as they stood in the export, each closed by
// "*****" so that the file can be fixed and converted again. The file is put in place together
// with the script, both or neither.
class TRejectsFile {
public:
    void Create(const std::string& fileName) { FFile.Create(fileName); }
    // Copies the record to the file and tells the user which line was refused.
    void Add(const TRejectedRecord& record);

    TOutputFile& File() { return FFile; }
    std::int64_t Count() const { return FCount; }

private:
    TOutputFile FFile;
    std::int64_t FCount = 0;
};
