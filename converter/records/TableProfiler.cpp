#include "records/TableProfiler.h"

#include "quenlo/QuenloError.h"
#include "records/FieldLine.h"
#include "records/RecordWalker.h"
#include "sql/SqlName.h"

namespace quenlo {

TTableProfiler::TTableProfiler(std::string charset, std::optional<std::string> joinRepeated,
                               bool stopAtRefusal)
    : FWidth(CharsetWidthOf(charset)), FJoin(std::move(joinRepeated)),
      FStopAtRefusal(stopAtRefusal) {
    FColumns.NameCase = NameCaseOf(charset);
    FProfile.CharsetName = std::move(charset);
    if (FJoin) {
        FSeparator = SampleText(*FJoin, FWidth);
    }
}

// What the walk over the export hands the profiler.
struct TTableProfiler::TWalkSink {
    TTableProfiler& Profiler;
    const TLineReader& Input;
    const std::function<void(std::int64_t)>& Progress;

    void LineRead(std::int64_t lines) const {
        constexpr std::int64_t kProgressLines = 1 << 16;
        if (Progress && lines % kProgressLines == 0) {
            Progress(lines);
        }
    }
    void StartRecord() const { Profiler.StartRecord(); }
    const char* Value(std::string_view field, const TFieldLine& judged, bool /*first*/) const {
        Profiler.AddLine(field, judged);
        return nullptr;
    }
    TAfterRefusal Refuse(const TRefusal& /*refusal*/) const {
        // With FStopAtRefusal the conversion fails at this record: nothing after it counts.
        return Profiler.FStopAtRefusal ? TAfterRefusal::Stop : TAfterRefusal::SkipRecord;
    }
    void EndRecord(std::int64_t firstLine, bool /*more*/) const {
        Profiler.TakeRecord(Input, firstLine);
    }
};

TTableProfile TTableProfiler::Read(TLineReader& input,
                                   const std::function<void(std::int64_t)>& progress) {
    TRecordWalker walker(input, FColumns, {.RefuseRepeated = !FJoin, .KeepRecordText = false});
    TWalkSink sink{*this, input, progress};
    while (walker.NextRecord(sink)) {
    }
    return std::move(FProfile);
}

void TTableProfiler::StartRecord() {
    FFields.clear();
    FNewNames.clear();
    FRepeated = false;
}

// Notes the value of a field line the converter takes.
void TTableProfiler::AddLine(std::string_view field, const TFieldLine& judged) {
    FRepeated = FRepeated || judged.Seen.FirstLine != 0;
    const TAssignment& assignment = judged.Assignment;
    // Filled in place: a sample copied in would wait for its bytes on the stack.
    TField& added = FFields.emplace_back();
    added.Column = KnownColumn(judged.Seen.Name);
    added.Name = judged.Seen.Name;
    if (assignment.Quoted) {
        // A lone apostrophe is an empty value.
        const std::size_t body = assignment.Quote + 1;
        added.Sample = SampleText(body < field.size() ? field.substr(body, field.size() - body - 1)
                                                      : std::string_view(),
                                  FWidth);
    } else if (!assignment.Null) {
        added.Sample = SampleNumber(field.substr(assignment.Value));
    }
    if (added.Column == kNone) {
        std::string folded = FoldName(assignment.Column, FColumns.NameCase);
        if (const auto found = FByFolded.find(folded); found != FByFolded.end()) {
            added.Column = found->second;
            FByName[added.Name] = added.Column;
        } else {
            // The column joins the table only with a record that is taken.
            added.New = static_cast<std::uint32_t>(FNewNames.size());
            const std::string_view name = assignment.Column;
            FNewNames.push_back(TNewName{std::move(folded), judged.Seen.Quoted
                                                                ? "`" + std::string(name) + "`"
                                                                : std::string(name)});
        }
    }
}

// The table's column for TRecordColumns' number name, or kNone when it is not known by it.
std::uint32_t TTableProfiler::KnownColumn(std::uint32_t name) {
    if (FColumns.Forgets() != FForgets) {
        FForgets = FColumns.Forgets();
        FByName.clear();
    }
    if (name >= FByName.size()) {
        FByName.resize(name + 1, kNone);
    }
    return FByName[name];
}

void TTableProfiler::TakeRecord(const TLineReader& input, std::int64_t firstLine) {
    if (FFields.empty()) {
        return;
    }
    PlaceNewColumns(input, firstLine);
    const std::int64_t record = ++FProfile.Records;
    std::size_t notNull = 0; // columns every record so far set to a value
    for (std::size_t i = 0; i < FFields.size(); ++i) {
        const TField& field = FFields[i];
        if (FTaken[field.Column] == record) {
            continue; // joined into the field that set it first
        }
        FTaken[field.Column] = record;
        TColumnValues& values = FProfile.Columns[field.Column].Values;
        ++values.Records;
        if (FRepeated) {
            AddJoined(i);
        } else {
            AddSample(values, field.Sample);
        }
        if (FSizing) {
            const std::uint64_t least = LeastInnoDbBytes(values, FWidth);
            FLeastSum = FLeastSum - FLeast[field.Column] + least;
            FLeast[field.Column] = least;
            notNull += !values.Null && values.Records == record ? 1U : 0U;
        }
    }
    if (FSizing) {
        CheckRow(input, firstLine, notNull);
    }
}

// A table of few columns fits a row whatever their values: sizing, which costs a few per cent of
// the reading, starts with the column that may make the row too long.
void TTableProfiler::StartSizing() {
    const std::size_t columns = FProfile.Columns.size();
    if (FSizing || InnoDbRowBytes(kMostInnoDbColumnBytes * columns, columns) <= kInnoDbMostRow) {
        return;
    }
    FSizing = true;
    FLeast.resize(columns);
    FLeastSum = 0;
    for (std::size_t i = 0; i < columns; ++i) {
        FLeast[i] = LeastInnoDbBytes(FProfile.Columns[i].Values, FWidth);
        FLeastSum += FLeast[i];
    }
}

// The least a row of the table so far takes only grows with the records: the first record that
// takes it beyond InnoDB's limit is the one no table can hold.
void TTableProfiler::CheckRow(const TLineReader& input, std::int64_t firstLine,
                              std::size_t notNull) const {
    const std::uint64_t row = InnoDbRowBytes(FLeastSum, FProfile.Columns.size() - notNull);
    if (row > kInnoDbMostRow) {
        throw EQuenloError(FileMessage("Cannot create a table for", input.FileName(),
                                       "The record of line " + std::to_string(firstLine) +
                                           " makes a row of " + std::to_string(row) +
                                           " bytes even with its text as TEXT, and InnoDB keeps " +
                                           std::to_string(kInnoDbMostRow) + " at most in a row"));
    }
}

void TTableProfiler::PlaceNewColumns(const TLineReader& input, std::int64_t firstLine) {
    for (TField& field : FFields) {
        if (field.Column != kNone) {
            continue;
        }
        TNewName& name = FNewNames[field.New];
        const auto [where, isNew] =
            FByFolded.try_emplace(name.Folded, static_cast<std::uint32_t>(FProfile.Columns.size()));
        if (isNew) {
            if (FProfile.Columns.size() == kMostColumns) {
                throw EQuenloError(FileMessage(
                    "Cannot create a table for", input.FileName(),
                    "The record of line " + std::to_string(firstLine) + " sets column " +
                        std::to_string(kMostColumns + 1) + ", and an InnoDB table holds " +
                        std::to_string(kMostColumns) + " at most"));
            }
            FProfile.Columns.push_back(TColumnProfile{std::move(name.Script), {}});
            FTaken.push_back(0);
            if (FSizing) {
                FLeast.push_back(0);
            } else {
                StartSizing();
            }
        }
        field.Column = where->second;
        FByName[field.Name] = field.Column;
    }
}

// The value of a column that the record may set more than once, from FFields[first] on: the
// values joined as the converter joins them, NULLs left out, or NULL when all are.
void TTableProfiler::AddJoined(std::size_t first) {
    const std::uint32_t column = FFields[first].Column;
    TValueSample joined;
    std::size_t sets = 0;
    std::size_t parts = 0;
    for (std::size_t i = first; i < FFields.size(); ++i) {
        const TValueSample& sample = FFields[i].Sample;
        if (FFields[i].Column != column) {
            continue;
        }
        ++sets;
        if (sample.Kind == TValueSample::TKind::Null) {
            continue;
        }
        // A number goes into the joined text as it is written.
        const bool text = sample.Kind == TValueSample::TKind::Text;
        joined.Chars += (parts > 0 ? FSeparator.Chars : 0) + (text ? sample.Chars : sample.Written);
        joined.Bytes += (parts > 0 ? FSeparator.Bytes : 0) + (text ? sample.Bytes : sample.Written);
        ++parts;
    }
    TColumnValues& values = FProfile.Columns[column].Values;
    if (sets == 1) {
        AddSample(values, FFields[first].Sample);
        return;
    }
    joined.Kind = parts > 0 ? TValueSample::TKind::Text : TValueSample::TKind::Null;
    AddSample(values, joined);
}

} // namespace quenlo
