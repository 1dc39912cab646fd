#include "sql/ColumnType.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "quenlo/Names.h"
#include "quenlo/QuenloError.h"
#include "sql/SqlName.h"

namespace quenlo {

namespace {

// A double printed as text takes at most this many characters: "-1.2345678901234567e-308".
constexpr std::uint64_t kDoubleChars = 24;
// A double keeps 15 significant digits of any decimal exactly.
constexpr std::uint32_t kDoubleDigits = 15;
// The server's DECIMAL holds at most 65 digits, 38 of them after the point.
constexpr std::uint32_t kMostDecimalDigits = 65;
constexpr std::uint32_t kMostDecimalScale = 38;
// The longest VARCHAR in bytes: a row holds at most 65535, two of them its length.
constexpr std::uint64_t kMostVarcharBytes = 65532;
// What InnoDB counts in the row for a column it may store off the page (a VARCHAR of more than
// 255 bytes, any TEXT): the 20-byte pointer and a length byte.
constexpr std::uint64_t kOffPageBytes = 21;
// Beyond 255 bytes a VARCHAR may go off the page, and its length takes two bytes in the row the
// server counts.
constexpr std::uint64_t kShortBytes = 255;

// Bytes of the server's packed DECIMAL: four for nine digits, fewer for the rest.
std::uint64_t DecimalBytes(std::uint32_t precision, std::uint32_t scale) {
    static constexpr std::array<std::uint64_t, 9> kRest = {0, 1, 1, 2, 2, 3, 3, 4, 4};
    const std::uint32_t whole = precision - scale;
    return std::uint64_t{whole / 9} * 4 + kRest[whole % 9] + std::uint64_t{scale / 9} * 4 +
           kRest[scale % 9];
}

TColumnType Fixed(std::string sql, std::uint64_t bytes) {
    return TColumnType{std::move(sql), false, 0, bytes, bytes};
}

// The numeric type of a column, before it is spelled: the profiler asks for its bytes after
// every record, where making its name would cost more than the rest of the work.
struct TNumberShape {
    enum class TKind : unsigned char { Integer, Decimal, Double };
    TKind Kind = TKind::Integer;
    const char* Name = "";
    bool Unsigned = false;
    std::uint32_t Precision = 0;
    std::uint32_t Scale = 0;
    std::uint64_t Bytes = 0;
};

// The smallest whole-number type for the range: signed where it fits, UNSIGNED only where no
// value is below zero and it lets a smaller type hold the column.
std::optional<TNumberShape> IntegerShape(const TColumnValues& values) {
    static constexpr std::array<std::pair<const char*, unsigned>, 5> kTypes = {
        {{"TINYINT", 1}, {"SMALLINT", 2}, {"MEDIUMINT", 3}, {"INT", 4}, {"BIGINT", 8}}};
    for (const auto& [name, bytes] : kTypes) {
        const unsigned bits = 8 * bytes;
        const std::uint64_t signedMax = (std::uint64_t{1} << (bits - 1)) - 1;
        const std::int64_t signedMin = -static_cast<std::int64_t>(signedMax) - 1;
        const std::uint64_t unsignedMax =
            bits == 64 ? std::numeric_limits<std::uint64_t>::max() : (std::uint64_t{1} << bits) - 1;
        if (values.Min >= signedMin && values.Max <= signedMax) {
            return TNumberShape{TNumberShape::TKind::Integer, name, false, 0, 0, bytes};
        }
        if (values.Min == 0 && values.Max <= unsignedMax) {
            return TNumberShape{TNumberShape::TKind::Integer, name, true, 0, 0, bytes};
        }
    }
    return std::nullopt;
}

std::optional<TNumberShape> DecimalShape(const TColumnValues& values) {
    const std::uint32_t precision = std::max(values.Digits + values.Scale, std::uint32_t{1});
    if (values.Scale > kMostDecimalScale || precision > kMostDecimalDigits) {
        return std::nullopt;
    }
    return TNumberShape{
        TNumberShape::TKind::Decimal,         "DECIMAL", false, precision, values.Scale,
        DecimalBytes(precision, values.Scale)};
}

// The numeric type that holds every number of the column as the server reads it, or none, when
// only text keeps them all.
std::optional<TNumberShape> NumberShape(const TColumnValues& values) {
    if (values.Doubles) {
        if ((values.Integers || values.Decimals) && values.Significant > kDoubleDigits) {
            return std::nullopt;
        }
        return TNumberShape{TNumberShape::TKind::Double, "DOUBLE", false, 0, 0, 8};
    }
    if (!values.Decimals && !values.Wide) {
        if (std::optional<TNumberShape> shape = IntegerShape(values)) {
            return shape;
        }
    }
    return DecimalShape(values);
}

TColumnType NumberType(const TNumberShape& shape) {
    std::string sql = shape.Name;
    if (shape.Kind == TNumberShape::TKind::Decimal) {
        sql += "(" + std::to_string(shape.Precision) + "," + std::to_string(shape.Scale) + ")";
    } else if (shape.Unsigned) {
        sql += " UNSIGNED";
    }
    return Fixed(std::move(sql), shape.Bytes);
}

bool HasNumbers(const TColumnValues& values) {
    return values.Integers || values.Decimals || values.Doubles;
}

// The characters and bytes of a string column's longest value.
std::pair<std::uint64_t, std::uint64_t> LongestText(const TColumnValues& values) {
    const bool numbers = HasNumbers(values);
    return {std::max(values.MaxChars, numbers ? values.NumberChars : 0),
            std::max(values.MaxBytes, numbers ? values.NumberChars : 0)};
}

// The bytes a VARCHAR of the column declares: VARCHAR(0) takes nothing but the empty string and
// NULL, so a column of those gets room for one character.
std::uint64_t DeclaredBytes(std::uint64_t chars, TCharsetWidth width) {
    return std::max(chars, std::uint64_t{1}) * width.MaxBytes;
}

TColumnType StringType(const TColumnValues& values, TCharsetWidth width) {
    const auto [chars, bytes] = LongestText(values);
    const std::uint64_t length = std::max(chars, std::uint64_t{1});
    const std::uint64_t declared = DeclaredBytes(chars, width);
    if (declared > kMostVarcharBytes) {
        return TextType(bytes);
    }
    const bool isShort = declared <= kShortBytes;
    return TColumnType{"VARCHAR(" + std::to_string(length) + ")", true, bytes,
                       declared + (isShort ? 1 : 2), isShort ? declared + 1 : kOffPageBytes};
}

void Widen(std::uint32_t& most, std::uint32_t value) {
    most = std::max(most, value);
}

} // namespace

TCharsetWidth CharsetWidthOf(std::string_view charset) {
    if (charset.empty() || EqualsNoCase(charset, "utf8mb4") || EqualsNoCase(charset, "utf8")) {
        return {true, 4};
    }
    if (EqualsNoCase(charset, "utf8mb3")) {
        return {true, 3};
    }
    // The other sets of more than one byte a character: bytes are counted, which is never fewer
    // than their characters.
    for (auto [name, bytes] : {std::pair{"eucjpms", 3U}, std::pair{"ujis", 3U},
                               std::pair{"euckr", 2U}, std::pair{"gb2312", 2U}}) {
        if (EqualsNoCase(charset, name)) {
            return {false, bytes};
        }
    }
    return {false, 1};
}

TValueSample SampleText(std::string_view text, TCharsetWidth width) {
    TValueSample sample;
    sample.Kind = TValueSample::TKind::Text;
    sample.Bytes = text.size();
    sample.Chars = text.size();
    if (width.Utf8) {
        // A character is a byte that does not continue one before it. A plain loop, which the
        // compiler turns into vector steps: the values are most of an export's bytes.
        std::uint64_t continuing = 0;
        for (const char c : text) {
            continuing += (static_cast<unsigned char>(c) & 0xC0U) == 0x80U ? 1U : 0U;
        }
        sample.Chars -= continuing;
    }
    return sample;
}

TValueSample SampleNumber(std::string_view value) {
    TValueSample sample;
    sample.Kind = TValueSample::TKind::Number;
    sample.Bytes = sample.Chars = sample.Written = value.size();
    if (EqualsNoCase(value, "true") || EqualsNoCase(value, "false")) {
        sample.Magnitude = EqualsNoCase(value, "true") ? 1 : 0;
        sample.Digits = 1;
        return sample;
    }
    if (value.find_first_of("eE") != std::string_view::npos) {
        sample.Double = true;
        sample.Chars = sample.Bytes = std::max(value.size() + 1, kDoubleChars);
        return sample;
    }
    // As text, ".5" becomes "0.5": one character more at most.
    sample.Chars = sample.Bytes = value.size() + 1;
    sample.Negative = value.front() == '-';
    if (value.front() == '-' || value.front() == '+') {
        value.remove_prefix(1);
    }
    const std::size_t point = std::min(value.find('.'), value.size());
    sample.Decimal = point < value.size();
    sample.Scale = static_cast<std::uint32_t>(sample.Decimal ? value.size() - point - 1 : 0);
    std::string_view whole = value.substr(0, point);
    whole.remove_prefix(std::min(whole.find_first_not_of('0'), whole.size()));
    sample.Digits = static_cast<std::uint32_t>(whole.size());
    for (const char c : whole) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (sample.Magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            sample.Wide = true;
            break;
        }
        sample.Magnitude = sample.Magnitude * 10 + digit;
    }
    return sample;
}

void AddSample(TColumnValues& values, const TValueSample& sample) {
    switch (sample.Kind) {
    case TValueSample::TKind::Null:
        values.Null = true;
        return;
    case TValueSample::TKind::Text:
        values.Text = true;
        values.MaxChars = std::max(values.MaxChars, sample.Chars);
        values.MaxBytes = std::max(values.MaxBytes, sample.Bytes);
        return;
    case TValueSample::TKind::Number:
        break;
    }
    values.NumberChars = std::max(values.NumberChars, sample.Chars);
    if (sample.Double) {
        values.Doubles = true;
        return;
    }
    Widen(values.Significant, sample.Digits + sample.Scale);
    Widen(values.Digits, sample.Digits);
    Widen(values.Scale, sample.Scale);
    (sample.Decimal ? values.Decimals : values.Integers) = true;
    if (sample.Decimal) {
        return;
    }
    constexpr std::uint64_t kMostNegative = std::uint64_t{1} << 63;
    if (sample.Wide || (sample.Negative && sample.Magnitude > kMostNegative)) {
        values.Wide = true;
    } else if (sample.Negative && sample.Magnitude > 0) {
        // The magnitude of INT64_MIN has no positive int64: take it from -1.
        const std::int64_t negative = -static_cast<std::int64_t>(sample.Magnitude - 1) - 1;
        values.Min = std::min(values.Min, negative);
    } else {
        values.Max = std::max(values.Max, sample.Magnitude);
    }
}

TColumnType TypeOf(const TColumnValues& values, TCharsetWidth width) {
    if (HasNumbers(values) && !values.Text) {
        if (std::optional<TNumberShape> shape = NumberShape(values)) {
            return NumberType(*shape);
        }
    }
    return StringType(values, width);
}

std::uint64_t LeastInnoDbBytes(const TColumnValues& values, TCharsetWidth width) {
    if (HasNumbers(values) && !values.Text) {
        if (std::optional<TNumberShape> shape = NumberShape(values)) {
            return shape->Bytes;
        }
    }
    // A short VARCHAR is kept whole in the row; a longer one or TEXT may go off the page.
    const std::uint64_t declared = DeclaredBytes(LongestText(values).first, width);
    return declared <= kShortBytes ? std::min(declared + 1, kOffPageBytes) : kOffPageBytes;
}

std::uint64_t NullFlagBytes(std::size_t nullable) {
    return (nullable + 7) / 8;
}

std::uint64_t InnoDbRowBytes(std::uint64_t columnBytes, std::size_t nullable) {
    // The record's header, then the hidden row id, transaction id and roll pointer of a table
    // without a key.
    constexpr std::uint64_t kHeader = 5 + 6 + 6 + 7;
    return kHeader + NullFlagBytes(nullable) + columnBytes;
}

TColumnType TextType(std::uint64_t bytes) {
    // A TEXT value keeps its length and an 8-byte pointer in the row.
    if (bytes <= 0xFFFF) {
        return TColumnType{"TEXT", false, bytes, 10, kOffPageBytes};
    }
    if (bytes <= 0xFFFFFF) {
        return TColumnType{"MEDIUMTEXT", false, bytes, 11, kOffPageBytes};
    }
    return TColumnType{"LONGTEXT", false, bytes, 12, kOffPageBytes};
}

namespace {

// Every record of the table sets the column to a value.
bool NeverNull(const TColumnValues& values, std::int64_t records) {
    return !values.Null && values.Records >= records;
}

// The most bytes of columns a row holds, as the server counts them (65535 with the NULL flags)
// and as InnoDB does (InnoDbRowBytes).
struct TRowBudget {
    std::uint64_t Server = 0;
    std::uint64_t InnoDb = 0;
};
TRowBudget RowBudget(std::size_t nullable) {
    constexpr std::uint64_t kServerRow = 65535;
    return {kServerRow - NullFlagBytes(nullable), kInnoDbMostRow - InnoDbRowBytes(0, nullable)};
}

// Turns the VARCHAR columns that cost a row most into TEXT until the row fits both limits;
// false when no VARCHAR left would cost less as TEXT.
bool FitRow(std::vector<TColumnType>& types, const TRowBudget& budget) {
    std::uint64_t server = 0;
    std::uint64_t innoDb = 0;
    for (const TColumnType& type : types) {
        server += type.ServerBytes;
        innoDb += type.InnoDbBytes;
    }
    while (server > budget.Server || innoDb > budget.InnoDb) {
        const bool serverOver = server > budget.Server;
        const auto cost = [serverOver](const TColumnType& t) -> std::uint64_t {
            return !t.Varchar ? 0 : serverOver ? t.ServerBytes : t.InnoDbBytes;
        };
        const auto widest = std::max_element(
            types.begin(), types.end(),
            [&cost](const TColumnType& a, const TColumnType& b) { return cost(a) < cost(b); });
        if (widest == types.end()) {
            return false;
        }
        const TColumnType text = TextType(widest->MaxBytes);
        if (cost(*widest) <= (serverOver ? text.ServerBytes : text.InnoDbBytes)) {
            return false;
        }
        server = server - widest->ServerBytes + text.ServerBytes;
        innoDb = innoDb - widest->InnoDbBytes + text.InnoDbBytes;
        *widest = text;
    }
    return true;
}

} // namespace

std::string ColumnType(const TColumnValues& values, std::int64_t records,
                       std::string_view charset) {
    return TypeOf(values, CharsetWidthOf(charset)).Sql +
           (NeverNull(values, records) ? " NOT NULL" : "");
}

std::string CreateTableStatement(const TTableProfile& profile, std::string_view tableName) {
    if (profile.Columns.empty()) {
        return {};
    }
    const TCharsetWidth width = CharsetWidthOf(profile.CharsetName);
    std::vector<TColumnType> types;
    std::size_t nullable = 0;
    for (const TColumnProfile& column : profile.Columns) {
        types.push_back(TypeOf(column.Values, width));
        nullable += NeverNull(column.Values, profile.Records) ? 0U : 1U;
    }
    if (!FitRow(types, RowBudget(nullable))) {
        throw EQuenloError("No table can hold the rows of " + std::to_string(profile.Records) +
                           " records: InnoDB keeps at most " + std::to_string(kInnoDbMostRow) +
                           " bytes of a row in its page");
    }
    std::string statement = "CREATE TABLE IF NOT EXISTS " +
                            ScriptTableName(tableName, NameCaseOf(profile.CharsetName)) + " (";
    for (std::size_t i = 0; i < types.size(); ++i) {
        statement += i == 0 ? "\r\n  " : ",\r\n  ";
        statement += profile.Columns[i].Name + " " + types[i].Sql;
        if (NeverNull(profile.Columns[i].Values, profile.Records)) {
            statement += " NOT NULL";
        }
    }
    statement += "\r\n) ENGINE=InnoDB DEFAULT CHARSET=" +
                 (profile.CharsetName.empty() ? std::string("utf8mb4") : profile.CharsetName) + ";";
    return statement;
}

} // namespace quenlo
