// quenlo-bench-gen: writes a deterministic, realistic export of about the given size, for
// benchmarks and scale checks.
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
    std::uint64_t State;
    std::uint64_t Next() {
        // Adding an odd constant takes the state through all 64-bit values before one repeats, and
        // unsigned overflow wraps by definition. The lines below mix a copy, so State alone
        // decides the rest of the sequence.
        std::uint64_t z = (State += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1; n must not be 0, since the modulo would divide by it.
    std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }
};

constexpr const char* kWords[] = {
    "библиотека",      "история",     "России",     "сборник",      "статей",      "под",
    "редакцией",       "издание",     "второе",     "исправленное", "Москва",      "Наука",
    "литература",      "собрание",    "сочинений",  "том",          "очерки",      "культуры",
    "Санкт-Петербург", "университет", "труды",      "материалы",    "конференции", "ёлка",
    "Толстой",         "Лев",         "Николаевич", "Война",        "мир",         "роман",
    "O'Brien",         "C:\\fonds\\", "\"Правда\"", "d'Artagnan",   "50%",         "№",
};
constexpr const char* kAuthors[] = {"Пушкин, Александр Сергеевич", "Толстой, Лев Николаевич",
                                    "Ахматова, Анна Андреевна",    "O'Connor, Flannery",
                                    "Чехов, Антон Павлович",       "Д'Аламбер, Жан"};

// UTF-8 Cyrillic to CP1251; other bytes are ASCII and stay.
std::string ToCP1251(std::string_view utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        auto c = static_cast<unsigned char>(utf8[i]);
        // ASCII bytes pass through, and so does a lone byte at the end, which has no partner to
        // decode with.
        if (c < 0x80 || i + 1 >= utf8.size()) {
            out += static_cast<char>(c);
            continue;
        }
        // Joins the low five bits of the lead byte with the low six of the next, and ++i steps
        // past that second byte. For ё, bytes D1 91, this is (0x11 << 6) | 0x11 = 0x451, which
        // becomes B8 below.
        unsigned code = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3Fu);
        if (code >= 0x410 && code <= 0x44F) {
            // The letters А to я lie in the same order in both sets, so one offset serves: А,
            // 0x410, gives C0 and я, 0x44F, gives FF.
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

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("Usage: quenlo-bench-gen BYTES OUTPUT [utf8|cp1251] [SEED]\n"
                   "Writes a deterministic export of about BYTES bytes (suffixes K, M, G).\n",
                   stderr);
        return 2;
    }
    char* suffix = nullptr;
    std::uint64_t bytes = std::strtoull(argv[1], &suffix, 10);
    // strtoull leaves suffix at the first character it did not read. G falls through three shifts
    // and M through two, so 2M becomes 2 * 1024 * 1024 = 2097152; another ending, a lower-case k
    // among them, leaves the number as it is.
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
    bool cp1251 = argc > 3 && std::string_view(argv[3]) == "cp1251";
    TRandom random{argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 1};

    std::FILE* out = std::strcmp(argv[2], "-") == 0 ? stdout : std::fopen(argv[2], "wb");
    if (out == nullptr) {
        std::perror(argv[2]);
        return 1;
    }
    std::string record;
    std::string buffer;
    std::uint64_t written = 0;
    // The size is tested between records, so the last one is finished whole and the output may
    // pass the target by part of a record; a target of 0 produces no records.
    for (std::uint64_t id = 1; written < bytes; ++id) {
        record.clear();
        auto field = [&record](std::string_view tag, std::string_view assignment) {
            record.append(tag).append(" ").append(assignment).append("\r\n");
        };
        // The text goes between the quotes without escaping, so a word such as O'Brien leaves a
        // quote inside the value. Only the text is converted, because the tags and column names
        // are ASCII in either set.
        auto quoted = [&](std::string_view tag, std::string_view column, const std::string& text) {
            field(tag, std::string(column) + "='" + (cp1251 ? ToCP1251(text) : text) + "'");
        };
        field("#001", "id=" + std::to_string(id));
        quoted("#200a", "title", Phrase(random, 4 + random.Below(8)));
        quoted("#200e", "subtitle", Phrase(random, 3 + random.Below(10)));
        quoted("#700a", "author", kAuthors[random.Below(std::size(kAuthors))]);
        quoted("#210c", "publisher", Phrase(random, 2 + random.Below(3)));
        field("#210d", "year=" + std::to_string(1800 + random.Below(225)));
        field("#215a", "pages=" + std::to_string(16 + random.Below(1200)));
        // About one record in four gets NULL. The others get 0.10 to 4999.99: starting the
        // fraction at 10 keeps it two digits long.
        field("#010d", random.Below(4) == 0 ? std::string("price=NULL")
                                            : "price=" + std::to_string(random.Below(5000)) + "." +
                                                  std::to_string(10 + random.Below(90)));
        quoted("#010a", "isbn",
               "978-5-" + std::to_string(random.Below(100000)) + "-" +
                   std::to_string(random.Below(10)));
        quoted("#101a", "lang", "rus");
        quoted("#300a", "note", Phrase(random, 10 + random.Below(30)));
        quoted("#330a", "abstract", Phrase(random, 20 + random.Below(40)));
        quoted("#606a", "subject", Phrase(random, 2 + random.Below(4)));
        quoted("#801b", "source", "RU\\NLR\\" + std::to_string(random.Below(1000)));
        record += "*****\r\n";
        buffer += record;
        written += record.size();
        if (buffer.size() >= (1u << 20)) {
            std::fwrite(buffer.data(), 1, buffer.size(), out);
            buffer.clear();
        }
    }
    std::fwrite(buffer.data(), 1, buffer.size(), out);
    // Buffered bytes may fail to reach the disk only at this point, so both calls are tested;
    // standard output is flushed but left open.
    if (std::fflush(out) != 0 || (out != stdout && std::fclose(out) != 0)) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
