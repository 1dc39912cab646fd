// quenlo-bench-gen: writes a deterministic, realistic export of about the given size, for
// benchmarks and scale checks. Two shapes: "books", about 1 KB a record in 14 long fields, every
// record the same columns; and "catalogue", shaped like real RUSMARC catalogues: 20 to 30 short
// fields a record (about 40 bytes a line), optional fields present or absent at random, so the
// order of columns varies from record to record, and repeated fields under numbered names
// (f606a, f606a_2, ...); and "library", the variation a library system's export has: of 27
// kinds of field a third are optional and left out of half the records, subjects, keywords and
// co-authors repeat up to four times (again under numbered names, so that the export converts
// without --join-repeated), and one record in three or so sets its fields in another order.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// splitmix64: the same sequence on every machine.
struct TRandom {
    // Holds the seed at first, and each call of Next moves it on. The record functions share one
    // generator, so an added or removed draw changes everything generated after it.
    std::uint64_t State;
    std::uint64_t Next() {
        // Unsigned arithmetic wraps, as the algorithm needs. The state only advances by a
        // constant; the shifts and multiplications scramble a copy of it.
        std::uint64_t z = (State += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1, so n must not be 0. Callers add their own lower bound: 1800 + Below(225)
    // is a year from 1800 to 2024.
    std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }
};

// Apostrophes, double quotes, backslashes and a percent sign are among the words so that the
// values hold characters a converter to SQL has to treat with care. The list's length enters each
// draw, so adding a word changes the output for a given seed.
constexpr const char* kWords[] = {
    "библиотека",      "история",     "России",     "сборник",      "статей",      "под",
    "редакцией",       "издание",     "второе",     "исправленное", "Москва",      "Наука",
    "литература",      "собрание",    "сочинений",  "том",          "очерки",      "культуры",
    "Санкт-Петербург", "университет", "труды",      "материалы",    "конференции", "ёлка",
    "Толстой",         "Лев",         "Николаевич", "Война",        "мир",         "роман",
    "O'Brien",         "C:\\fonds\\", "\"Правда\"", "d'Artagnan",   "50%",         "№",
};
constexpr const char* kCodes[] = {"ОФ",  "ФМЗ", "БУП", "ЧЗ", "АБ", "ЭКОНПРЕД ФЭ ПЭ ГСЭ",
                                  "НЛР", "КХ"};
constexpr const char* kPlaces[] = {"Москва", "Санкт-Петербург", "Новосибирск", "Казань", "Л."};
constexpr const char* kSurnames[] = {"Иванов",  "Петрова", "Смирнов", "Кузнецова",
                                     "O'Neill", "Соколов", "Лебедев", "Д'Амико"};

constexpr const char* kAuthors[] = {"Пушкин, Александр Сергеевич", "Толстой, Лев Николаевич",
                                    "Ахматова, Анна Андреевна",    "O'Connor, Flannery",
                                    "Чехов, Антон Павлович",       "Д'Аламбер, Жан"};

// UTF-8 Cyrillic to CP1251; other bytes are ASCII and stay.
std::string ToCP1251(std::string_view utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        auto c = static_cast<unsigned char>(utf8[i]);
        // The second test keeps a lead byte at the very end of the text from reading past it; such
        // a byte is copied as it is.
        if (c < 0x80 || i + 1 >= utf8.size()) {
            out += static_cast<char>(c);
            continue;
        }
        // Joins the low 5 bits of the lead byte with the low 6 of the next: И is D0 98, so 0x10 <<
        // 6 | 0x18 = 0x418. The ++i consumes the second byte.
        unsigned code = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3Fu);
        // The letters from А to я are contiguous in both encodings, so one offset serves: 0x418
        // becomes 0xC0 + 8 = 0xC8. Ё and ё lie outside that run and need their own cases.
        if (code >= 0x410 && code <= 0x44F) {
            out += static_cast<char>(0xC0 + code - 0x410);
        } else if (code == 0x401) {
            out += static_cast<char>(0xA8);
        } else if (code == 0x451) {
            out += static_cast<char>(0xB8);
        } else if (code == 0x2116) {
            out += static_cast<char>(0xB9);
        } else {
            out += '?';
        }
    }
    return out;
}

// With words at 0 the result is empty and nothing is drawn from the generator.
std::string Phrase(TRandom& random, std::size_t words) {
    std::string text;
    for (std::size_t i = 0; i < words; ++i) {
        if (i > 0) {
            text += ' ';
        }
        text += kWords[random.Below(std::size(kWords))];
    }
    return text;
}

// One record's field lines, appended to Text, in UTF-8 or CP1251.
struct TRecord {
    // A reference, so the string must outlive the record. LibraryRecord uses this to aim a
    // short-lived TRecord at a single line.
    std::string& Text;
    bool Cp1251;

    void Field(std::string_view tag, std::string_view assignment) {
        // Gives, for example, "#210d year=1987" and CR LF. The assignment is written as it stands,
        // so unquoted numbers and NULL come straight through here.
        Text.append(tag).append(" ").append(assignment).append("\r\n");
    }
    void Quoted(std::string_view tag, std::string_view column, const std::string& text) {
        // Only the text is converted, as tags and column names are ASCII. Nothing is escaped: the
        // surname O'Neill goes out as f700a='O'Neill'.
        Field(tag, std::string(column) + "='" + (Cp1251 ? ToCP1251(text) : text) + "'");
    }
};

void BooksRecord(TRecord& record, TRandom& random, std::uint64_t id) {
    record.Field("#001", "id=" + std::to_string(id));
    record.Quoted("#200a", "title", Phrase(random, 4 + random.Below(8)));
    record.Quoted("#200e", "subtitle", Phrase(random, 3 + random.Below(10)));
    record.Quoted("#700a", "author", kAuthors[random.Below(std::size(kAuthors))]);
    record.Quoted("#210c", "publisher", Phrase(random, 2 + random.Below(3)));
    record.Field("#210d", "year=" + std::to_string(1800 + random.Below(225)));
    record.Field("#215a", "pages=" + std::to_string(16 + random.Below(1200)));
    // One record in four has no price. In the others the 10 added to the cents keeps them at two
    // digits, so prices run from 0.10 to 4999.99.
    record.Field("#010d", random.Below(4) == 0 ? std::string("price=NULL")
                                               : "price=" + std::to_string(random.Below(5000)) +
                                                     "." + std::to_string(10 + random.Below(90)));
    record.Quoted("#010a", "isbn",
                  "978-5-" + std::to_string(random.Below(100000)) + "-" +
                      std::to_string(random.Below(10)));
    record.Quoted("#101a", "lang", "rus");
    record.Quoted("#300a", "note", Phrase(random, 10 + random.Below(30)));
    record.Quoted("#330a", "abstract", Phrase(random, 20 + random.Below(40)));
    record.Quoted("#606a", "subject", Phrase(random, 2 + random.Below(4)));
    record.Quoted("#801b", "source", "RU\\NLR\\" + std::to_string(random.Below(1000)));
}

// Short fields named after their tags; a field left out in one record in three or four, and the
// repeatable ones one to three times, the repeats under numbered names.
void CatalogueRecord(TRecord& record, TRandom& random, std::uint64_t id) {
    // The list comes by reference to keep its array type; as a pointer it would have no std::size.
    auto pick = [&random](const auto& list) {
        return std::string(list[random.Below(std::size(list))]);
    };
    // True for 1, 2 and 3 of the four outcomes, so an optional field is present three times in
    // four.
    auto maybe = [&random] { return random.Below(4) != 0; };
    // Takes a function rather than a string, so that each repeat draws its own value. With times
    // at 3 the columns are f606a, f606a_2 and f606a_3: the first keeps the bare name.
    auto repeated = [&](std::string_view tag, std::string_view column, auto text) {
        const std::size_t times = 1 + random.Below(3);
        for (std::size_t i = 1; i <= times; ++i) {
            record.Quoted(
                tag, i == 1 ? std::string(column) : std::string(column) + "_" + std::to_string(i),
                text());
        }
    };
    record.Quoted("#001", "f001", "RU\\NLR\\bibl\\" + std::to_string(id));
    record.Quoted("#005", "f005", "20" + std::to_string(10 + random.Below(15)) + "0312101500.0");
    if (maybe()) {
        record.Quoted("#010a", "f010a",
                      "978-5-" + std::to_string(random.Below(100000)) + "-" +
                          std::to_string(random.Below(10)));
    }
    if (maybe()) {
        record.Field("#010d", "f010d=" + std::to_string(random.Below(900)));
    }
    record.Quoted("#101a", "f101a", "rus");
    record.Quoted("#102a", "f102a", "RU");
    record.Quoted("#200a", "f200a", Phrase(random, 3 + random.Below(5)));
    if (maybe()) {
        record.Quoted("#200e", "f200e", Phrase(random, 2 + random.Below(3)));
    }
    record.Quoted("#200f", "f200f", "И. И. " + pick(kSurnames));
    record.Quoted("#210a", "f210a", pick(kPlaces));
    record.Quoted("#210c", "f210c", Phrase(random, 1 + random.Below(2)));
    record.Field("#210d", "f210d=" + std::to_string(1800 + random.Below(225)));
    record.Quoted("#215a", "f215a", std::to_string(16 + random.Below(900)) + " с.");
    if (maybe()) {
        record.Quoted("#225a", "f225a", Phrase(random, 2 + random.Below(3)));
    }
    if (maybe()) {
        record.Quoted("#320a", "f320a", "Библиогр.: с. " + std::to_string(random.Below(500)));
    }
    repeated("#606a", "f606a", [&] { return Phrase(random, 2 + random.Below(3)); });
    record.Quoted("#675a", "f675a", "94(47)" + std::to_string(random.Below(100)));
    record.Quoted("#686a", "f686a", "63.3(2)" + std::to_string(random.Below(10)));
    record.Quoted("#700a", "f700a", pick(kSurnames));
    record.Quoted("#700b", "f700b", "А. Б.");
    if (maybe()) {
        // Inside maybe, so a record has no co-author at all or one to three of them.
        repeated("#701a", "f701a", [&] { return pick(kSurnames); });
    }
    record.Quoted("#801a", "f801a", "RU");
    record.Quoted("#801b", "f801b", pick(kCodes));
    if (maybe()) {
        record.Quoted("#899a", "f899a", pick(kCodes));
    }
    record.Quoted("#899j", "f899j", "^A" + std::to_string(random.Below(1000)) + "^B");
}

// What a library system exports: 18 fields every record has, 9 it may lack (each left out of
// half the records), repeats under numbered names, and the order varied as such systems vary
// it: the authors' block before the subjects', the update stamp moved to the end, or two
// neighbouring fields swapped, so that a converter cannot count on the order of the record
// before.
void LibraryRecord(TRecord& record, TRandom& random, std::uint64_t id) {
    auto pick = [&random](const auto& list) {
        return std::string(list[random.Below(std::size(list))]);
    };
    auto maybe = [&random] { return random.Below(2) != 0; };
    // The lines are collected first and joined at the end, because their order may still change.
    std::vector<std::string> lines;
    auto quoted = [&](std::string_view tag, std::string_view column, const std::string& text) {
        std::string line;
        // A temporary TRecord over the local string gives the line the same layout and encoding as
        // in the other shapes.
        TRecord{line, record.Cp1251}.Quoted(tag, column, text);
        lines.push_back(std::move(line));
    };
    auto bare = [&](std::string_view tag, const std::string& assignment) {
        std::string line;
        TRecord{line, record.Cp1251}.Field(tag, assignment);
        lines.push_back(std::move(line));
    };
    // Like its namesake in CatalogueRecord, but the caller sets the upper limit: with most at 4
    // there are one to four lines.
    auto repeated = [&](std::string_view tag, std::string_view column, std::size_t most,
                        auto text) {
        const std::size_t times = 1 + random.Below(most);
        for (std::size_t i = 1; i <= times; ++i) {
            quoted(tag,
                   i == 1 ? std::string(column) : std::string(column) + "_" + std::to_string(i),
                   text());
        }
    };
    quoted("#001", "f001", "RU\\NLR\\bibl\\" + std::to_string(id));
    quoted("#005", "f005", "20" + std::to_string(10 + random.Below(15)) + "0312101500.0");
    if (maybe()) {
        quoted("#010a", "f010a",
               "978-5-" + std::to_string(random.Below(100000)) + "-" +
                   std::to_string(random.Below(10)));
    }
    if (maybe()) {
        bare("#010d", "f010d=" + std::to_string(random.Below(900)));
    }
    quoted("#100a", "f100a",
           "20" + std::to_string(10 + random.Below(15)) + "0312d1998    k y0rusy50      ca");
    quoted("#101a", "f101a", "rus");
    quoted("#102a", "f102a", "RU");
    quoted("#200a", "f200a", Phrase(random, 3 + random.Below(5)));
    if (maybe()) {
        quoted("#200e", "f200e", Phrase(random, 2 + random.Below(3)));
    }
    quoted("#200f", "f200f", "И. И. " + pick(kSurnames));
    quoted("#210a", "f210a", pick(kPlaces));
    quoted("#210c", "f210c", Phrase(random, 1 + random.Below(2)));
    bare("#210d", "f210d=" + std::to_string(1800 + random.Below(225)));
    quoted("#215a", "f215a", std::to_string(16 + random.Below(900)) + " с.");
    if (maybe()) {
        quoted("#225a", "f225a", Phrase(random, 2 + random.Below(3)));
    }
    if (maybe()) {
        quoted("#320a", "f320a", "Библиогр.: с. " + std::to_string(random.Below(500)));
    }
    if (maybe()) {
        quoted("#330a", "f330a", Phrase(random, 6 + random.Below(10)));
    }
    // Positions are kept as indices, since a later push_back may reallocate the vector and
    // invalidate iterators. The subjects' block runs from here to authors and includes the #675a
    // and #686a lines.
    const std::size_t subjects = lines.size();
    repeated("#606a", "f606a", 4, [&] { return Phrase(random, 2 + random.Below(3)); });
    if (maybe()) {
        repeated("#610a", "f610a", 3, [&] { return Phrase(random, 1 + random.Below(2)); });
    }
    quoted("#675a", "f675a", "94(47)" + std::to_string(random.Below(100)));
    quoted("#686a", "f686a", "63.3(2)" + std::to_string(random.Below(10)));
    const std::size_t authors = lines.size();
    quoted("#700a", "f700a", pick(kSurnames));
    if (maybe()) {
        repeated("#701a", "f701a", 3, [&] { return pick(kSurnames); });
    }
    // The authors' block, from authors up to here, has one to four lines: #700a and up to three of
    // #701a.
    const std::size_t authorsEnd = lines.size();
    quoted("#801a", "f801a", "RU");
    quoted("#801b", "f801b", pick(kCodes));
    if (maybe()) {
        quoted("#899a", "f899a", pick(kCodes));
    }
    quoted("#899j", "f899j", "^A" + std::to_string(random.Below(1000)) + "^B");

    // Taken after the last push_back. The rotations and the swap below move strings without
    // reallocating, so it stays valid. Their three draws are independent: one record can get
    // several changes, and about 55 in 100 (3/4 × 7/8 × 5/6) get none.
    const auto begin = lines.begin();
    if (random.Below(4) == 0) {
        std::rotate(begin + static_cast<std::ptrdiff_t>(subjects),
                    begin + static_cast<std::ptrdiff_t>(authors),
                    begin + static_cast<std::ptrdiff_t>(authorsEnd));
    }
    if (random.Below(8) == 0) {
        std::rotate(begin + 1, begin + 2, lines.end());
    }
    // The position runs from 1 to size - 2, so #001 is never moved and at + 1 is still a line. The
    // fields without a condition make at least 18 lines, so Below is never given 0.
    if (random.Below(6) == 0) {
        const auto at = begin + static_cast<std::ptrdiff_t>(1 + random.Below(lines.size() - 2));
        std::iter_swap(at, at + 1);
    }
    for (const std::string& line : lines) {
        record.Text += line;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs(
            "Usage: quenlo-bench-gen BYTES OUTPUT [utf8|cp1251] [SEED] [books|catalogue|library]\n"
            "Writes a deterministic export of about BYTES bytes (suffixes K, M, G).\n",
            stderr);
        return 2;
    }
    char* suffix = nullptr;
    // Leaves suffix at the first character after the digits, or at the end of the string when
    // there is none.
    std::uint64_t bytes = std::strtoull(argv[1], &suffix, 10);
    // Each case falls into the next, so G shifts by 10 three times, M twice and K once: 2M is 2 <<
    // 20 = 2097152. Any other suffix, small letters included, leaves the number as plain bytes.
    switch (*suffix) {
    case 'G':
        bytes <<= 10;
        [[fallthrough]];
    case 'M':
        bytes <<= 10;
        [[fallthrough]];
    case 'K':
        bytes <<= 10;
        break;
    default:
        break;
    }
    // Any other word, or none, means UTF-8.
    bool cp1251 = argc > 3 && std::string_view(argv[3]) == "cp1251";
    const std::string_view shape = argc > 5 ? argv[5] : "books";
    // Tested before the output is opened, so a mistyped shape does not truncate an existing file.
    // The default passes the test, so argv[5] exists whenever the message is printed.
    if (shape != "books" && shape != "catalogue" && shape != "library") {
        std::fprintf(stderr, "quenlo-bench-gen: no shape \"%s\": books, catalogue or library\n",
                     argv[5]);
        return 2;
    }
    // The seed is 1 when none is given; text that is not a number reads as 0.
    TRandom random{argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 1};

    // Binary mode keeps the CR LF that the records already contain from being translated.
    std::FILE* out = std::strcmp(argv[2], "-") == 0 ? stdout : std::fopen(argv[2], "wb");
    if (out == nullptr) {
        std::perror(argv[2]);
        return 1;
    }
    std::string record;
    std::string buffer;
    std::uint64_t written = 0;
    // The size is tested between records, so the last one is written whole and the export may
    // exceed the request by less than one record. A size of 0 gives an empty export. The ids run
    // from 1 without gaps.
    for (std::uint64_t id = 1; written < bytes; ++id) {
        record.clear();
        // Refers to record, so it has to be cleared before the shape's function appends to it.
        TRecord fields{record, cp1251};
        if (shape == "catalogue") {
            CatalogueRecord(fields, random, id);
        } else if (shape == "library") {
            LibraryRecord(fields, random, id);
        } else {
            BooksRecord(fields, random, id);
        }
        // The line that ends a record; it counts towards the size as well.
        record += "*****\r\n";
        buffer += record;
        written += record.size();
        // Output goes out in pieces of a mebibyte or slightly more, so memory use does not grow
        // with the export's size.
        if (buffer.size() >= (1u << 20)) {
            std::fwrite(buffer.data(), 1, buffer.size(), out);
            buffer.clear();
        }
    }
    // Writes what the loop left below the threshold; for a small export that is all of it.
    std::fwrite(buffer.data(), 1, buffer.size(), out);
    // Buffered data may fail to reach the disk only now, so the flush and the close are both
    // checked. Standard output is flushed but not closed.
    if (std::fflush(out) != 0 || (out != stdout && std::fclose(out) != 0)) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
