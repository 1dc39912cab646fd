#pragma once

#include <cstdint>
#include <string>

#include "reading/CyrillicScan.h"
#include "reading/Utf8Scan.h"

namespace quenlo {

// What the scans of a text say about its character set (DetectCharset), with the thresholds that
// the corpus of tests/data/charsets tuned (CorpusTest in tests/converter/CharsetTest.cpp): a
// change here is a change of which exports --charset auto names, and the corpus must still pass.

// The counts hold more UTF-8 sequences than stray non-ASCII bytes.
bool MostlyUtf8(const TByteCounts& counts);

// How a text that is not UTF-8 reads.
struct TCyrillicVerdict {
    const char* Name = nullptr; // "cp1251", "cp866", "koi8r" or "koi8u"; nullptr if unsure
    std::string Why;            // why not, for a user, unless it is a mixture
    // A mixture: the set most of the text reads in, another that some lines read in, and where
    // the first of those starts.
    const char* Most = nullptr;
    const char* Other = nullptr;
    std::uint64_t OtherOffset = 0;
};

// The set the text reads in clearly as Cyrillic words, in no other, in every line that has
// enough letters to tell.
TCyrillicVerdict DecideCharset(const TCyrillicTally& tally);

// A single-byte set in which at least half of the text's non-ASCII bytes read as plausible
// Cyrillic words, or nullptr: in a text that is valid UTF-8 without a Cyrillic UTF-8 word, such a
// set makes its UTF-8 doubtful.
const char* SingleByteWords(const TCyrillicTally& tally);

} // namespace quenlo
