// quenlo-bench-bulk: loads the rows of a tab-separated file (as LOAD DATA reads it: \t, \n, \r
// and \\ escaped, \N for NULL) with MariaDB's bulk execution of one prepared INSERT bound to
// arrays of values, in one transaction, so that bench/load.sh can set that way of loading beside
// the others. The values go as strings, which the server converts as it converts quoted ones.
//
//   quenlo-bench-bulk SOCKET DATABASE TABLE "COLUMN, COLUMN, ..." ROWS.tsv [ROWS-PER-BATCH]
#include <mysql.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// One batch of rows, column by column, as the bulk binding takes them.
struct TBatch {
    explicit TBatch(std::size_t columns) : Values(columns), Lengths(columns), Flags(columns) {}
    std::vector<std::string> Cells; // the values' bytes, kept for the pointers
    std::vector<std::vector<const char*>> Values;
    std::vector<std::vector<unsigned long>> Lengths;
    std::vector<std::vector<char>> Flags;
    std::size_t Rows = 0;
    void Clear() {
        for (std::size_t i = 0; i < Values.size(); ++i) {
            Values[i].clear();
            Lengths[i].clear();
            Flags[i].clear();
        }
        Rows = 0;
    }
};

void Check(bool ok, MYSQL* mysql, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string(what) + ": " + mysql_error(mysql));
    }
}

// The field's bytes with its escapes undone; false for \N.
bool Unescape(std::string_view field, std::string& out) {
    out.clear();
    if (field == "\\N") {
        return false;
    }
    for (std::size_t i = 0; i < field.size(); ++i) {
        char c = field[i];
        if (c == '\\' && i + 1 < field.size()) {
            const char next = field[++i];
            c = next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        }
        out += c;
    }
    return true;
}

void Execute(MYSQL* mysql, MYSQL_STMT* statement, TBatch& batch) {
    if (batch.Rows == 0) {
        return;
    }
    // The cells stay where they are until the batch is sent.
    const std::size_t count = batch.Values.size();
    for (std::size_t row = 0; row < batch.Rows; ++row) {
        for (std::size_t column = 0; column < count; ++column) {
            const std::string& cell = batch.Cells[row * count + column];
            batch.Values[column].push_back(cell.data());
            batch.Lengths[column].push_back(cell.size());
        }
    }
    std::vector<MYSQL_BIND> binds(count);
    for (std::size_t i = 0; i < binds.size(); ++i) {
        binds[i] = MYSQL_BIND{};
        binds[i].buffer_type = MYSQL_TYPE_STRING;
        binds[i].buffer = batch.Values[i].data();
        binds[i].length = batch.Lengths[i].data();
        binds[i].u.indicator = batch.Flags[i].data();
    }
    auto rows = static_cast<unsigned int>(batch.Rows);
    Check(mysql_stmt_attr_set(statement, STMT_ATTR_ARRAY_SIZE, &rows) == 0, mysql, "array size");
    Check(mysql_stmt_bind_param(statement, binds.data()) == 0, mysql, "bind");
    if (mysql_stmt_execute(statement) != 0) {
        throw std::runtime_error(std::string("execute: ") + mysql_stmt_error(statement));
    }
    batch.Clear();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::cerr << "usage: quenlo-bench-bulk SOCKET DATABASE TABLE COLUMNS ROWS.tsv [BATCH]\n";
        return 2;
    }
    const std::string columns = argv[4];
    const std::size_t perBatch = argc > 6 ? std::strtoul(argv[6], nullptr, 10) : 2000;
    std::size_t count = 1;
    for (char c : columns) {
        count += c == ',' ? 1 : 0;
    }
    try {
        MYSQL* mysql = mysql_init(nullptr);
        Check(mysql_real_connect(mysql, nullptr, "root", nullptr, argv[2], 0, argv[1], 0) !=
                  nullptr,
              mysql, "connect");
        mysql_set_character_set(mysql, "utf8mb4");
        Check(mysql_query(mysql, "START TRANSACTION") == 0, mysql, "start");
        std::string insert = std::string("INSERT INTO ") + argv[3] + " (" + columns + ") VALUES (";
        for (std::size_t i = 0; i < count; ++i) {
            insert += i == 0 ? "?" : ", ?";
        }
        insert += ")";
        MYSQL_STMT* statement = mysql_stmt_init(mysql);
        Check(mysql_stmt_prepare(statement, insert.data(), insert.size()) == 0, mysql, "prepare");

        std::ifstream in(argv[5], std::ios::binary);
        TBatch batch(count);
        batch.Cells.reserve(perBatch * count);
        std::string line;
        std::string value;
        while (std::getline(in, line)) {
            if (batch.Rows == 0) {
                batch.Cells.clear();
            }
            std::size_t start = 0;
            for (std::size_t column = 0; column < count; ++column) {
                std::size_t end = line.find('\t', start);
                if (end == std::string::npos) {
                    end = line.size();
                }
                const bool isValue =
                    Unescape(std::string_view(line).substr(start, end - start), value);
                batch.Cells.push_back(value);
                batch.Flags[column].push_back(isValue ? STMT_INDICATOR_NONE : STMT_INDICATOR_NULL);
                start = end + 1;
            }
            ++batch.Rows;
            if (batch.Rows == perBatch) {
                Execute(mysql, statement, batch);
            }
        }
        Execute(mysql, statement, batch);
        mysql_stmt_close(statement);
        Check(mysql_commit(mysql) == 0, mysql, "commit");
        mysql_close(mysql);
    } catch (const std::exception& error) {
        std::cerr << "quenlo-bench-bulk: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
