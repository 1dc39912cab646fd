#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quenlo/TableProfile.h"
#include "reading/LineReader.h"
#include "records/FieldLine.h"
#include "sql/ColumnType.h"
#include "sql/RecordColumns.h"

namespace quenlo {

// Reads an export as the converter reads it and profiles the records that the script would hold:
// a record's values shape the table only once the whole record is taken, so that a record the
// converter refuses (or leaves out with --skip-invalid) shapes nothing. Memory is per column.
class TTableProfiler {
public:
    // An InnoDB table holds at most this many columns.
    static constexpr std::size_t kMostColumns = 1017;

    // With stopAtRefusal, the reading ends at the first record the converter refuses, as a
    // conversion without OnReject does.
    TTableProfiler(std::string charset, std::optional<std::string> joinRepeated,
                   bool stopAtRefusal = false);

    // Reads input from where it stands to the end of its text; progress, when set, is called with
    // the lines read about every 64 Ki lines. Raises EQuenloError naming the file and the record's
    // first line when a record sets a column beyond kMostColumns, or makes a row that no InnoDB
    // table can hold, whatever its text columns become.
    TTableProfile Read(TLineReader& input, const std::function<void(std::int64_t)>& progress);

private:
    static constexpr std::uint32_t kNone = UINT32_MAX;
    struct TField {
        std::uint32_t Column; // in the profile, or kNone while the table has no such column yet
        std::uint32_t Name;   // TRecordColumns' number of the column
        std::uint32_t New;    // in FNewNames, while Column is kNone
        TValueSample Sample;
    };
    struct TNewName {
        std::string Folded;
        std::string Script;
    };

    struct TWalkSink;

    void StartRecord();
    void AddLine(std::string_view field, const TFieldLine& judged);
    std::uint32_t KnownColumn(std::uint32_t name);
    void TakeRecord(const TLineReader& input, std::int64_t firstLine);
    void PlaceNewColumns(const TLineReader& input, std::int64_t firstLine);
    void AddJoined(std::size_t first);
    void StartSizing();
    void CheckRow(const TLineReader& input, std::int64_t firstLine, std::size_t notNull) const;

    TCharsetWidth FWidth;
    std::optional<std::string> FJoin;
    bool FStopAtRefusal;
    TValueSample FSeparator;
    TRecordColumns FColumns;
    TTableProfile FProfile;
    std::unordered_map<std::string, std::uint32_t> FByFolded; // a folded name -> its column
    std::vector<std::uint32_t> FByName;                       // TSeen::Name -> its column
    std::uint64_t FForgets = 0;       // FColumns' count when FByName was made
    std::vector<TField> FFields;      // of the record being read
    std::vector<TNewName> FNewNames;  // its columns new to the table
    std::vector<std::int64_t> FTaken; // the record that took each column last, for joining
    // Each column's LeastInnoDbBytes, followed once the table has so many columns that its row
    // may not fit.
    std::vector<std::uint64_t> FLeast;
    std::uint64_t FLeastSum = 0;
    bool FSizing = false;
    bool FRepeated = false; // the record sets a column again
};

} // namespace quenlo
