/*
 * Picks single lines out of a record's text and writes refused records to the rejects file, each
 * closed by a line of five asterisks.
 */
#include "quenlo/load/RejectsFile.h"

using namespace quenlo;

// The index counts from 0, and one past the end gives the last line: in "a\r\nb", 1 and 5 both
// give "b".
std::string_view RecordLine(std::string_view text, std::int64_t index) {
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (index == 0 || end == std::string_view::npos) {
            return text.substr(start, end == std::string_view::npos ? end : end - start);
        }
        // CR LF is stepped over as one break, else it would count an empty line between.
        start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
        --index;
    }
}

void TRejectsFile::Add(const TRejectedRecord& record) {
    const std::string_view text = record.Text;
    ++FCount;
    // The record's own line break, so that the closing line fits in.
    std::string_view lineBreak = "\r\n";
    if (std::size_t at = text.find_first_of("\r\n"); at != std::string_view::npos) {
        lineBreak = text[at] == '\n'                               ? "\n"
                    : at + 1 < text.size() && text[at + 1] == '\n' ? "\r\n"
                                                                   : "\r";
    }
    FFile.Write(text);
    if (!text.empty() && text.back() != '\n' && text.back() != '\r') {
        FFile.Write(lineBreak); // the last line of the input had no break
    }
    FFile.Write("*****");
    FFile.Write(lineBreak);
}
