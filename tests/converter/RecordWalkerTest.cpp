/*
 * Runs the record walker over small inputs written to temporary files and checks what it hands its
 * sink, what it counts and where it stops. One sink turns the callbacks into a text log that is
 * compared whole, so their order counts as much as their content. The other only counts ended
 * records, for the tests of reports, stopping, restarting and a NUL byte. The reader must be open
 * before the walk, and its position is shared with the walker, so a second walk needs the reader
 * rewound and the walker restarted.
 */
#include "records/RecordWalker.h"

#include <string>
#include <string_view>

#include "TestFiles.h"

using namespace quenlo;

namespace {

using namespace std::string_literals;

// Writes down what the walk hands it, one event a line, and answers refusals as told.
struct TRecordingSink {
    // SkipRecord leads on to Reject and LeaveRecord, JudgeOn to the record's next line and its
    // EndRecord; after Stop no further callback comes.
    TAfterRefusal Answer = TAfterRefusal::SkipRecord;
    // A column this sink refuses itself, as a table without it would.
    std::string_view Unknown;
    std::string Log;
    // Value returns a pointer into this string, which the walker hands back in the refusal, so the
    // text has to outlive the call.
    std::string Reason;

    void StartRecord() { Log += "start\n"; }
    // A null return accepts the field, a text refuses it. The first flag goes by the record's
    // first line, not its first good one: after a refused "1 a=x", b=1 is logged as "value". A
    // nonzero Seen.FirstLine means that an earlier line of the record set the column.
    const char* Value(std::string_view field, const TFieldLine& judged, bool first) {
        Log += std::string(first ? "first " : "value ") + std::string(field) +
               (judged.Seen.FirstLine != 0 ? " again" : "") + "\n";
        // Checked after logging, so a field refused here leaves a "value" line ahead of its
        // "refuse" line.
        if (judged.Assignment.Column == Unknown) {
            Reason = "no column " + std::string(Unknown);
            return Reason.c_str();
        }
        return nullptr;
    }
    TAfterRefusal Refuse(const TRefusal& refusal) {
        Log += "refuse " + std::to_string(refusal.FirstLine) + "-" + std::to_string(refusal.Line) +
               " #" + std::to_string(refusal.Record) + " " + refusal.Reason + ": " +
               std::string(refusal.Raw) + "\n";
        return Answer;
    }
    // Comes after the rest of the record has been read, so the text can hold lines beyond the
    // refused one.
    void Reject(const TRefusal& refusal, std::string_view text) {
        Log += "reject " + std::to_string(refusal.Line) + " [" + std::string(text) + "]\n";
    }
    void LeaveRecord() { Log += "leave\n"; }
    // The flag tells that a separator closed the record, not that another record follows: with
    // "*****" as the last line the log still says "more", and the next call finds nothing.
    void EndRecord(std::int64_t firstLine, bool more) {
        Log += "end " + std::to_string(firstLine) + (more ? " more" : " last") + "\n";
    }
};

struct WalkCase {
    const char* Name;
    std::string Input;
    TWalkOptions Options;
    TAfterRefusal Answer;
    std::string Log;
    std::int64_t Lines;
};

class RecordWalkerTest : public TempDirTest, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(RecordWalkerTest, HandsTheSinkEachRecordsLinesAndEnd) {
    const WalkCase& c = GetParam();
    TLineReader input;
    input.Open(Write("in.txt", c.Input));
    TRecordColumns columns;
    TRecordWalker walker(input, columns, c.Options);
    TRecordingSink sink;
    sink.Answer = c.Answer;
    sink.Unknown = "bad";
    // A record ended at the input's end still returns true, and one more call logs "start" and
    // "leave". A skipped record that reaches the end returns false at once.
    while (walker.NextRecord(sink)) {
    }
    EXPECT_EQ(sink.Log, c.Log);
    EXPECT_EQ(walker.Lines(), c.Lines);
    // A stop leaves lines unread, so only the other answers must reach the end.
    EXPECT_TRUE(walker.Ended() || c.Answer == TAfterRefusal::Stop);
}

const TWalkOptions kPlain{};
const TWalkOptions kKeepText{.RefuseRepeated = true, .KeepRecordText = true};
// Lets a repeated column through to Value, where it is logged with "again", instead of refusing it
// beforehand.
const TWalkOptions kRepeatsPass{.RefuseRepeated = false, .KeepRecordText = false};
constexpr TAfterRefusal kSkip = TAfterRefusal::SkipRecord;

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordWalkerTest,
    ::testing::Values(
        // The token goes; a blank line ends a record as "*****" does, records without fields
        // are left, never ended, and a walk past the last record finds none.
        WalkCase{"records end at stars or a blank line",
                 "1 a=1\r\n2 b='x' \r\n*****\r\n\r\n*****\r\n1 a=2\r\n\r\n1 c=NULL", kPlain, kSkip,
                 "start\nfirst a=1\nvalue b='x'\nend 1 more\n"
                 "start\nleave\nstart\nleave\n"
                 "start\nfirst a=2\nend 6 more\n"
                 "start\nfirst c=NULL\nend 8 last\nstart\nleave\n",
                 8},
        WalkCase{"an empty input has no record", "", kPlain, kSkip, "start\nleave\n", 0},
        // The rest of a refused record is read unjudged, its text without the line that ends it;
        // the next record is walked as usual.
        WalkCase{"a refused line skips the rest of its record",
                 "1 a=1\n2 b=NOW()\n3 c=1\n*****\n1 d=1\n", kKeepText, kSkip,
                 "start\nfirst a=1\n"
                 "refuse 1-2 #1 not a quoted string, number, NULL, TRUE or FALSE: 2 b=NOW()\n"
                 "reject 2 [1 a=1\n2 b=NOW()\n3 c=1\n]\nleave\n"
                 "start\nfirst d=1\nend 5 last\nstart\nleave\n",
                 5},
        WalkCase{"a record refused at the input's end keeps its last line", "1 a=1\n2 a=2\n",
                 kKeepText, kSkip,
                 "start\nfirst a=1\n"
                 "refuse 1-2 #1 column 'a' is set again; first set on line 1: 2 a=2\n"
                 "reject 2 [1 a=1\n2 a=2\n]\nleave\n",
                 2},
        WalkCase{"without the record's text the reject has none", "1 a=x\n*****\n", kPlain, kSkip,
                 "start\n"
                 "refuse 1-1 #1 not a quoted string, number, NULL, TRUE or FALSE: 1 a=x\n"
                 "reject 1 []\nleave\nstart\nleave\n",
                 2},
        WalkCase{"a sink's own refusal is a refusal", "1 a=1\n2 bad=2\n*****\n1 b=3\n", kPlain,
                 kSkip,
                 "start\nfirst a=1\nvalue bad=2\nrefuse 1-2 #1 no column bad: 2 bad=2\n"
                 "reject 2 []\nleave\nstart\nfirst b=3\nend 4 last\nstart\nleave\n",
                 4},
        // The check's way: every line judged, the record ended even so.
        WalkCase{"judging on ends the refused record", "1 a=x\n2 b=1\n3 b=2\n*****\n", kRepeatsPass,
                 TAfterRefusal::JudgeOn,
                 "start\n"
                 "refuse 1-1 #1 not a quoted string, number, NULL, TRUE or FALSE: 1 a=x\n"
                 "value b=1\nvalue b=2 again\nend 1 more\nstart\nleave\n",
                 4},
        WalkCase{"a stop ends the walk at the refused line", "1 a=1\n2 a=x\n3 c=1\n*****\n1 d=1\n",
                 kPlain, TAfterRefusal::Stop,
                 "start\nfirst a=1\n"
                 "refuse 1-2 #1 not a quoted string, number, NULL, TRUE or FALSE: 2 a=x\n",
                 2}),
    CaseName());

// A sink that keeps nothing but where the walk stands.
struct TCountingSink {
    std::int64_t Ended = 0;
    void StartRecord() {}
    const char* Value(std::string_view, const TFieldLine&, bool) { return nullptr; }
    TAfterRefusal Refuse(const TRefusal&) { return TAfterRefusal::SkipRecord; }
    void EndRecord(std::int64_t, bool) { ++Ended; }
};

class RecordWalkerWalkTest : public TempDirTest {};

// A report after each record read; the record read ahead of a report is counted only after it.
TEST_F(RecordWalkerWalkTest, ReportsAfterEachRecordAndCountsAfterTheReport) {
    TLineReader input;
    input.Open(Write("in.txt", "1 a=1\n*****\n1 a=x\n*****\n1 a=2\n*****\n1 a=3\n"));
    TRecordColumns columns;
    TRecordWalker walker(input, columns);
    TCountingSink sink;
    std::string reports;
    // The refused record gets no report and no place in Records(): three good records give three
    // "+" reports, and the last, with no record in hand, shows all 3. False means that no report
    // asked to stop.
    EXPECT_FALSE(walker.Walk(sink, [&](bool haveRecord) {
        reports += std::to_string(walker.Records()) + (haveRecord ? "+ " : ". ");
        return false;
    }));
    EXPECT_EQ(reports, "0+ 1+ 2+ 3. ");
    EXPECT_EQ(walker.Records(), 3);
    EXPECT_EQ(walker.Refused(), 1);
    EXPECT_EQ(walker.Lines(), 7);
    EXPECT_EQ(walker.EstimatedMax(), 6);

    input.Rewind();
    walker.Restart({});
    // The second report stops the walk with the next good record already read but not yet counted,
    // so Records() is 1.
    int reportsLeft = 2;
    EXPECT_TRUE(walker.Walk(sink, [&](bool) { return --reportsLeft == 0; }));
    EXPECT_EQ(walker.Records(), 1);
    EXPECT_FALSE(walker.Ended());
    EXPECT_EQ(walker.TextEnd().NulLine, 0);
}

TEST_F(RecordWalkerWalkTest, ANulByteEndsTheTextAndIsFoundOnceTheWalkEnds) {
    TLineReader input;
    // The s suffix keeps the bytes after the NUL; a plain literal would be cut there.
    input.Open(Write("in.txt", "1 a=1\n*****\n1 a=2\0tail\n"s));
    TRecordColumns columns;
    TRecordWalker walker(input, columns);
    TCountingSink sink;
    while (walker.NextRecord(sink)) {
    }
    // The text before the NUL still makes a record, so a=2 is ended too.
    EXPECT_EQ(sink.Ended, 2);
    EXPECT_EQ(walker.Lines(), 3);
    EXPECT_EQ(walker.TextEnd().NulLine, 3);
    // "tail" and its line break make 5; the NUL itself is not counted.
    EXPECT_EQ(walker.TextEnd().IgnoredBytes, 5);
}

} // namespace
