/*
 * Drives SplitRefused against a fake server that remembers which rows it kept, so that both the
 * rows reported and the rows stored can be checked. The search is given the error of the whole
 * batch, then calls back to run parts of it and to name a refused row. The fake checks inside the
 * call that a run is not empty, lies within the batch and holds no row kept before. A second test
 * makes one run throw and expects the exception to pass out through the search.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "RefusalSplitter.h"

namespace {

// A server that refuses any run holding one of the refused rows, with the error of the first of
// them, keeps the others, and fails the load at a given run.
class TFakeServer {
public:
    // failAtRun counts from 1, since Runs is raised before it is compared; the default 0 therefore
    // matches no run.
    TFakeServer(std::size_t rows, std::set<std::size_t> refused, std::size_t failAtRun = 0)
        : Kept(rows, 0), FRefused(std::move(refused)), FFailAtRun(failAtRun) {}

    bool Run(std::size_t first, std::size_t last, TServerError& error) {
        ++Runs;
        EXPECT_LT(first, last);
        EXPECT_LE(last, Kept.size());
        if (Runs == FFailAtRun) {
            throw std::runtime_error("the connection was lost");
        }
        for (std::size_t row = first; row < last; ++row) {
            EXPECT_EQ(Kept[row], 0) << "row " << row << " was kept before and sent again";
        }
        // The refusal is decided before the first row is kept, so a refused run keeps nothing:
        // with row 1 refused, a run of rows 0 to 2 leaves 0 and 2 to be sent again.
        for (std::size_t row = first; row < last; ++row) {
            if (FRefused.count(row) != 0) {
                error = ErrorOf(row);
                return false;
            }
        }
        for (std::size_t row = first; row < last; ++row) {
            ++Kept[row];
        }
        return true;
    }

    static TServerError ErrorOf(std::size_t row) {
        // Code and text both carry the row (row 17 gives 1017 and "row 17"), so a row reported
        // with another row's error is caught.
        return {1000 + static_cast<unsigned>(row), "row " + std::to_string(row)};
    }

    std::size_t Runs = 0;
    std::vector<int> Kept;

private:
    std::set<std::size_t> FRefused;
    std::size_t FFailAtRun;
};

struct TSplitCase {
    const char* Name;
    std::size_t Rows;
    // Must not be empty: the test takes the lowest row here as the one whose error the whole batch
    // got.
    std::set<std::size_t> Refused;
};

// GoogleTest finds this by argument lookup and prints a failing case by its name instead of its
// bytes.
void PrintTo(const TSplitCase& item, std::ostream* out) {
    *out << item.Name;
}

class RefusalSplitterTest : public testing::TestWithParam<TSplitCase> {};

// The rows refused alone are found, in order and each with its own error, and every other row is
// kept exactly once.
TEST_P(RefusalSplitterTest, FindsExactlyTheRefusedRows) {
    const TSplitCase& item = GetParam();
    TFakeServer server(item.Rows, item.Refused);
    // The caller ran the whole batch, which the server refused for its first refused row.
    const TServerError whole = TFakeServer::ErrorOf(*item.Refused.begin());
    std::vector<std::size_t> found;
    SplitRefused(
        0, item.Rows, whole,
        [&server](std::size_t first, std::size_t last, TServerError& error) {
            return server.Run(first, last, error);
        },
        [&found](std::size_t row, const TServerError& error) {
            found.push_back(row);
            EXPECT_EQ(error.Code, TFakeServer::ErrorOf(row).Code) << "row " << row;
            EXPECT_EQ(error.Message, TFakeServer::ErrorOf(row).Message);
        });
    // A set iterates in ascending order, so this equality also checks the order of the reports and
    // that no row is reported twice.
    EXPECT_EQ(found, std::vector<std::size_t>(item.Refused.begin(), item.Refused.end()));
    for (std::size_t row = 0; row < item.Rows; ++row) {
        EXPECT_EQ(server.Kept[row], item.Refused.count(row) != 0 ? 0 : 1) << "row " << row;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusalSplitterTest,
    testing::Values(TSplitCase{"one_row", 1, {0}}, TSplitCase{"first_of_two", 2, {0}},
                    TSplitCase{"second_of_two", 2, {1}}, TSplitCase{"both_of_two", 2, {0, 1}},
                    TSplitCase{"middle_of_three", 3, {1}}, TSplitCase{"last_of_three", 3, {2}},
                    TSplitCase{"first_of_many", 100, {0}}, TSplitCase{"last_of_many", 100, {99}},
                    TSplitCase{"both_sides_of_the_middle", 100, {49, 50}},
                    TSplitCase{"a_run", 37, {10, 11, 12, 13, 14}},
                    TSplitCase{"every_other", 16, {0, 2, 4, 6, 8, 10, 12, 14}},
                    TSplitCase{"all_but_one", 7, {0, 1, 2, 3, 5, 6}},
                    TSplitCase{"all", 9, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
                    TSplitCase{"scattered", 1000, {3, 64, 65, 500, 998, 999}}),
    [](const testing::TestParamInfo<TSplitCase>& test) { return std::string(test.param.Name); });

// A failure of the load ends the search at once: nothing is run or refused after it.
TEST(RefusalSplitterFailureTest, StopsOnALoadFailure) {
    // The search must need at least this many runs, or nothing is thrown and failed stays false.
    for (const std::size_t failAt : {1U, 2U, 3U, 5U, 8U}) {
        TFakeServer server(32, {4, 17, 30}, failAt);
        std::size_t refusedAfter = 0;
        bool failed = false;
        try {
            SplitRefused(
                0, 32, TFakeServer::ErrorOf(4),
                [&server](std::size_t first, std::size_t last, TServerError& error) {
                    return server.Run(first, last, error);
                },
                [&server, &refusedAfter, failAt](std::size_t, const TServerError&) {
                    // Runs is raised before the throw, so it reaches failAt only with the failing
                    // run; a refusal counted here came after it.
                    refusedAfter += server.Runs >= failAt ? 1 : 0;
                });
        } catch (const std::runtime_error&) {
            failed = true;
        }
        EXPECT_TRUE(failed) << "failing at run " << failAt;
        EXPECT_EQ(server.Runs, failAt) << "runs went on after the failure at run " << failAt;
        EXPECT_EQ(refusedAfter, 0U) << "a row was refused after the failure at run " << failAt;
    }
}

} // namespace
