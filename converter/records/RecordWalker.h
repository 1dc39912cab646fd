#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "quenlo/TextEnd.h"
#include "reading/LineReader.h"
#include "records/FieldLine.h"
#include "sql/RecordColumns.h"

namespace quenlo {

// A field line that no script can hold, as the walker hands it to its sink.
struct TRefusal {
    std::int64_t FirstLine = 0; // of the record
    std::int64_t Line = 0;
    const char* Reason = nullptr;
    std::string_view Raw; // the line as it stands in the export, valid during Refuse() only
    // The record's number among the export's records with fields, from 1, refused ones counted.
    std::int64_t Record = 0;
    // For a column the record sets again: where it set it first, and the column as written.
    std::int64_t FirstSet = 0;
    std::string_view Column;
};

// What the walk does after a refused line.
enum class TAfterRefusal {
    SkipRecord, // the rest of the record is read unjudged and the record is not ended
    JudgeOn,    // the record's other lines are judged, and the record ends as any other
    Stop,       // the walk ends at once
};

struct TWalkOptions {
    // A record that sets a column again is refused (the values are not joined).
    bool RefuseRepeated = true;
    // Each record's bytes are kept for RecordText() and for the sink's Reject().
    bool KeepRecordText = false;
};

// An estimate of the number of lines of an input less one, from its size and the bytes per line
// so far, never below lines; -1 when the input has no size. Once the input ended, exact.
// size: the input's, or -1; read: the bytes of the lines so far.
inline std::int64_t EstimatedMaxLine(std::int64_t size, std::int64_t read, std::int64_t lines,
                                     bool ended) {
    if (ended) {
        return lines - 1;
    }
    if (size < 0) {
        return -1;
    }
    if (lines == 0 || read <= 0) {
        // A line takes at least one byte.
        return size - 1;
    }
    const std::int64_t estimate = std::llround(
        static_cast<double>(size) / static_cast<double>(read) * static_cast<double>(lines));
    return std::max(estimate - 1, lines);
}
inline std::int64_t EstimatedMaxLine(const TLineReader& input, std::int64_t lines, bool ended) {
    return EstimatedMaxLine(input.Size(), input.Offset(), lines, ended);
}

// Walks an export's lines as records: the token dropped, each field line judged against the
// record's columns, the record ended at "*****" or a blank line. The conversion, the check and the
// profiling of a table all read an export this way, each through a sink of its own, which the
// walk calls directly (a template, so that the per-line path calls no function it need not):
//
//   void StartRecord();                  a record, perhaps a blank one, starts
//   const char* Value(std::string_view field, const TFieldLine& judged, bool first);
//                                        a line judged fit (first: the record's first field
//                                        line); nullptr, or why the record is refused
//   TAfterRefusal Refuse(const TRefusal&);  a refused line; may raise
//   void EndRecord(std::int64_t firstLine, bool more);  a record with fields ended; more: lines
//                                        follow its end
// and, when it has them:
//   void Reject(const TRefusal&, std::string_view text);  after SkipRecord, with the record's
//                                        bytes when KeepRecordText
//   void LeaveRecord();                  a record that was not ended: blank, or refused
//   void LineRead(std::int64_t lines);   after each line read
//   void BeforeRecord();                 in Walk(), before each record is read
//
// The input is a TLineReader, or anything else that hands out lines the same way (Next(), Mark(),
// Marked()), such as the chunks of an export that worker threads convert.
template <class TInput> class TRecordWalkerOf {
public:
    TRecordWalkerOf(TInput& input, TRecordColumns& columns, TWalkOptions options = {})
        : FInput(input), FColumns(columns), FOptions(options) {}

    // Starts again from the input's next line, with no line or record counted.
    void Restart(TWalkOptions options) {
        FOptions = options;
        FLines = 0;
        FEnded = false;
        FRecords = 0;
        FRefused = 0;
    }

    // Reads up to the end of the next record with fields and ends it in the sink; false at the
    // end of the input, or at a refusal the sink stops at.
    template <class TSink> bool NextRecord(TSink& sink);

    // Walks the records to the end of the input. After each record read, report(haveRecord) says
    // whether the walk is to stop there, that record (read ahead) not counted; true when it
    // stopped.
    template <class TSink, class TReport> bool Walk(TSink& sink, TReport&& report) {
        for (;;) {
            if constexpr (requires { sink.BeforeRecord(); }) {
                sink.BeforeRecord();
            }
            const bool haveRecord = NextRecord(sink);
            if (report(haveRecord)) {
                return true;
            }
            if (!haveRecord) {
                return false;
            }
            ++FRecords;
        }
    }

    // Lines read so far: all of them once Ended().
    std::int64_t Lines() const { return FLines; }
    bool Ended() const { return FEnded; }
    // Records counted by Walk(), and records refused.
    std::int64_t Records() const { return FRecords; }
    std::int64_t Refused() const { return FRefused; }
    // The line last read, as it stands in the input.
    std::string_view RawLine() const { return FRaw; }
    // The record's bytes, with KeepRecordText: see TLineReader::Marked.
    std::string_view RecordText(bool more) const { return FInput.Marked(more); }
    std::int64_t EstimatedMax() const { return EstimatedMaxLine(FInput, FLines, FEnded); }
    // Where a NUL byte ended the text; nothing for a walk that did not see the input's end.
    TTextEnd TextEnd() const { return FEnded ? FInput.TextEnd(FLines) : TTextEnd{}; }

private:
    template <class TSink> bool ReadLine(TSink& sink, std::string_view& field) {
        if (!FInput.Next(FRaw)) {
            FEnded = true;
            return false;
        }
        ++FLines;
        if constexpr (requires { sink.LineRead(FLines); }) {
            sink.LineRead(FLines);
        }
        field = FieldText(FRaw);
        return true;
    }
    template <class TSink> bool SkipRecord(TSink& sink, const TRefusal& refusal);

    TInput& FInput;
    TRecordColumns& FColumns;
    TWalkOptions FOptions;
    std::int64_t FLines = 0;
    bool FEnded = false; // the last line was read: FLines is the number of lines
    std::int64_t FRecords = 0;
    std::int64_t FRefused = 0;
    std::string_view FRaw;
    std::string FReason;
};

template <class TInput>
template <class TSink>
bool TRecordWalkerOf<TInput>::NextRecord(TSink& sink) {
    for (;;) {
        if (FOptions.KeepRecordText) {
            FInput.Mark();
        }
        sink.StartRecord();
        FColumns.Clear();
        const std::int64_t firstLine = FLines + 1;
        std::size_t fields = 0; // kept out of memory on the per-line path
        std::string_view field;
        bool more = false;
        while ((more = ReadLine(sink, field)) && !IsRecordEnd(field)) {
            const TFieldLine judged = JudgeFieldLine(field, FLines, FColumns);
            const char* reason = judged.Refused;
            std::int64_t firstSet = 0;
            if (reason == nullptr && judged.Seen.FirstLine != 0 && FOptions.RefuseRepeated) {
                firstSet = judged.Seen.FirstLine;
                FReason = RepeatedColumnReason(judged.Assignment.Column, firstSet);
                reason = FReason.c_str();
            }
            if (reason == nullptr) {
                reason = sink.Value(field, judged, fields++ == 0);
                if (reason == nullptr) {
                    continue;
                }
            } else {
                ++fields;
            }
            ++FRefused;
            const TRefusal refusal{firstLine,
                                   FLines,
                                   reason,
                                   FRaw,
                                   FRecords + FRefused,
                                   firstSet,
                                   firstSet != 0 ? judged.Assignment.Column : std::string_view()};
            const TAfterRefusal after = sink.Refuse(refusal);
            if (after == TAfterRefusal::Stop) {
                return false;
            }
            if (after == TAfterRefusal::SkipRecord) {
                more = SkipRecord(sink, refusal);
                fields = 0;
                break;
            }
        }
        if (fields > 0) {
            sink.EndRecord(firstLine, more);
            return true;
        }
        if constexpr (requires { sink.LeaveRecord(); }) {
            sink.LeaveRecord();
        }
        if (!more) {
            return false;
        }
    }
}

// Reads the rest of a record holding a refused line; false at the end of the input.
template <class TInput>
template <class TSink>
bool TRecordWalkerOf<TInput>::SkipRecord(TSink& sink, const TRefusal& refusal) {
    std::string_view field;
    bool more = false;
    while ((more = ReadLine(sink, field)) && !IsRecordEnd(field)) {
    }
    if constexpr (requires { sink.Reject(refusal, std::string_view()); }) {
        sink.Reject(refusal, FOptions.KeepRecordText ? FInput.Marked(more) : std::string_view());
    }
    return more;
}

using TRecordWalker = TRecordWalkerOf<TLineReader>;

} // namespace quenlo
