#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sql/SqlValue.h"

namespace quenlo {

// Merges the values of a column that a record sets more than once into one quoted value, in
// input order, where the column is first set; the other columns keep their place. Works on the
// record's SET list as written for the script, so quoted text is already escaped.
class TRepeatJoin {
public:
    // The separator put between two values, escaped as value text is.
    void SetSeparator(std::string_view separator);

    void Clear();
    // A field of the SET list: [start, value) holds its column and "=", [value, end) its value
    // as written for the script. Column is TRecordColumns' number of its column.
    void Add(std::uint32_t column, std::size_t start, std::size_t value, std::size_t end,
             TValueKind kind, bool repeated);
    bool Repeated() const { return FRepeated; }
    // Writes the SET list in list, its fields joined by ", ", with each repeated column's values
    // merged, to out.
    void Join(std::string_view list, std::string& out) const;
    // Hands the fields of that list to write, in order: each field's column and "=" as written,
    // and its value.
    using TFieldEvent = std::function<void(std::string_view head, std::string_view value)>;
    void Join(std::string_view list, const TFieldEvent& write) const;

private:
    struct TField {
        std::uint32_t Column;
        std::size_t Start, Value, End;
        TValueKind Kind;
    };
    std::string FSeparator;
    std::vector<TField> FFields;
    bool FRepeated = false;
};

} // namespace quenlo
