/*
 * Finds refused rows by recursive halving: one bad row among 8 costs 6 further runs.
 */
#include "RefusalSplitter.h"

#include <utility>

void SplitRefused(std::size_t first, std::size_t last, TServerError error, const TRunRows& run,
                  const TRefuseRow& refuse) {
    if (last - first == 1) {
        refuse(first, error);
        return;
    }
    // Rows 0 to 5 split at 2, so neither half is empty.
    const std::size_t middle = first + (last - first) / 2;
    for (auto [from, to] : {std::pair{first, middle}, std::pair{middle, last}}) {
        if (!run(from, to, error)) {
            SplitRefused(from, to, error, run, refuse);
        }
    }
}
