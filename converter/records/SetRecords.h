#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/ByteBuffer.h"
#include "records/FieldLine.h"
#include "sql/RepeatJoin.h"
#include "sql/SqlValue.h"

namespace quenlo {

// Writes records as the plain script has them, one "INSERT INTO <table>\r\n  SET a=1, b='x';\r\n"
// a record, into a buffer of script bytes. The run's own script and the threads that convert
// chunks of an export in parallel both write records this way, so both give the same bytes.
class TSetRecords {
public:
    // head: "INSERT INTO <table>\r\n  SET "; joinRepeated: the separator that joins the values of
    // a column a record sets again, if they are joined.
    TSetRecords(std::string head, const std::optional<std::string>& joinRepeated)
        : FRecordHead(std::move(head)), FJoining(joinRepeated.has_value()) {
        if (FJoining) {
            FJoin.SetSeparator(*joinRepeated);
        }
    }

    void StartRecord(TByteBuffer& out) {
        FRecordStart = out.size();
        out += FRecordHead;
        FJoin.Clear();
    }
    // Where the record being written starts in out.
    std::size_t RecordStart() const { return FRecordStart; }

    // Inlined into the walk: its entry and exit cost as much as a fifth of a line's work.
    [[gnu::always_inline]] void Value(TByteBuffer& out, std::string_view line,
                                      const TFieldLine& judged, bool first) {
        if (!first) {
            out += ", ";
        }
        const TAssignment& assignment = judged.Assignment;
        const TRecordColumns::TSeen& seen = judged.Seen;
        const std::size_t start = out.size();
        // The column may get two backticks.
        char* to = out.Room(EscapedSize(line.size()) + 2);
        std::size_t copied = 0; // bytes of line already in out
        std::size_t quotes = 0;
        if (seen.Quoted) {
            const auto column = static_cast<std::size_t>(assignment.Column.data() - line.data());
            to = CopyPadded(to, line.data(), column);
            *to++ = '`';
            to = CopyPadded(to, assignment.Column.data(), assignment.Column.size());
            *to++ = '`';
            copied = column + assignment.Column.size();
            quotes = 2;
        }
        out.Commit(CopyValue(to, line.substr(copied),
                             assignment.Quoted
                                 ? std::optional<std::size_t>(assignment.Quote - copied)
                                 : std::nullopt));
        if (FJoining) {
            const std::size_t list = FRecordStart + FRecordHead.size();
            FJoin.Add(seen.Column, start - list, start + assignment.Value + quotes - list,
                      out.size() - list, KindOf(assignment), seen.FirstLine != 0);
        }
    }

    void EndRecord(TByteBuffer& out) {
        if (FJoin.Repeated()) {
            JoinRecord(out);
        }
        out += ";\r\n";
    }

private:
    static TValueKind KindOf(const TAssignment& assignment) {
        return assignment.Quoted ? TValueKind::Quoted
               : assignment.Null ? TValueKind::Null
                                 : TValueKind::Other;
    }
    // Merges the values of the columns that the record just written sets more than once.
    void JoinRecord(TByteBuffer& out) {
        const std::size_t list = FRecordStart + FRecordHead.size();
        FJoined.clear();
        FJoin.Join(std::string_view(out.data() + list, out.size() - list), FJoined);
        out.shrink(list);
        out += FJoined;
    }

    const std::string FRecordHead; // "INSERT INTO <table>" and the start of the SET line
    const bool FJoining;
    std::size_t FRecordStart = 0;
    TRepeatJoin FJoin;
    std::string FJoined;
};

} // namespace quenlo
