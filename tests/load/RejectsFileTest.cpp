#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "../converter/TestFiles.h"
#include "quenlo/load/RejectsFile.h"

namespace {

using RejectsFileTest = TempDirTest;

// Each record is copied as it stood and closed by "*****" in its own line break, one added when
// the export's last line had none.
TEST_F(RejectsFileTest, ClosesEachRecordInItsOwnLineBreak) {
    struct TCase {
        const char* Name;
        std::vector<std::string> Records;
        std::string File;
    };
    const std::vector<TCase> cases{
        {"CR LF", {"#001 id=1\r\nbad\r\n"}, "#001 id=1\r\nbad\r\n*****\r\n"},
        {"LF", {"#001 id=1\nbad\n"}, "#001 id=1\nbad\n*****\n"},
        {"CR", {"#001 id=1\rbad\r"}, "#001 id=1\rbad\r*****\r"},
        {"the last line without a break", {"#001 id=1\nbad"}, "#001 id=1\nbad\n*****\n"},
        {"one line, no break", {"bad"}, "bad\r\n*****\r\n"},
        {"two records", {"a\r\n", "b\n"}, "a\r\n*****\r\nb\n*****\n"},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        const std::string path = Path("rejects.txt").string();
        TRejectsFile rejects;
        rejects.Create(path);
        for (const std::string& text : test.Records) {
            quenlo::TRejectedRecord record;
            record.Text = text;
            rejects.Add(record);
        }
        rejects.File().Commit();
        EXPECT_EQ(rejects.Count(), static_cast<std::int64_t>(test.Records.size()));
        EXPECT_EQ(ReadAll(path), test.File);
    }
}

// The refused line is found by its index in the record, whatever its line breaks.
TEST(RecordLine, FindsTheLineByItsIndex) {
    const std::string_view text = "first\r\nsecond\nthird\rfourth";
    const std::vector<std::string_view> lines{"first", "second", "third", "fourth", "fourth"};
    for (std::size_t index = 0; index < lines.size(); ++index) {
        EXPECT_EQ(RecordLine(text, static_cast<std::int64_t>(index)), lines[index]) << index;
    }
}

} // namespace
