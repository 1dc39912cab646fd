// quenlo-bench-first-report: how soon a run answers its owner, measured on one conversion that is
// stopped after a while: the time to the first report, the longest gap between two reports, and
// the time from the answer that stops the run to the end of the run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "quenlo/DQuenlo.h"

using namespace quenlo;

int main(int argc, char** argv) {
    const bool extended = argc == 5 && std::string_view(argv[4]) == "--extended-insert";
    if (argc != 4 && !extended) {
        std::fprintf(stderr, "Usage: quenlo-bench-first-report INPUT OUTPUT STOP_AFTER_SECONDS "
                             "[--extended-insert]\n");
        return 2;
    }
    using Clock = std::chrono::steady_clock;
    const auto stopAfter = std::chrono::duration<double>(std::atof(argv[3]));
    TDQuenlo converter;
    converter.RUSMARCFileName = argv[1];
    converter.MySQLFileName = argv[2];
    converter.TableName = "books";
    converter.ExtendedInsert = extended;
    const Clock::time_point start = Clock::now();
    Clock::time_point last = start;
    Clock::time_point stopped{};
    double first = -1;
    double longestGap = 0;
    converter.OnProcess = [&](std::int64_t, std::int64_t) {
        const Clock::time_point now = Clock::now();
        const double gap = std::chrono::duration<double>(now - last).count();
        if (first < 0) {
            first = gap;
        } else {
            longestGap = std::max(longestGap, gap);
        }
        last = now;
        if (now - start >= stopAfter && stopped == Clock::time_point{}) {
            stopped = now;
        }
        return stopped != Clock::time_point{};
    };
    try {
        converter.Convert();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quenlo-bench-first-report: %s\n", error.what());
        return 1;
    }
    const double end = std::chrono::duration<double>(Clock::now() - stopped).count();
    std::printf("first report %.3f s, longest gap %.3f s, stop to end %.3f s, %lld records\n",
                first, longestGap, stopped == Clock::time_point{} ? 0.0 : end,
                static_cast<long long>(converter.RecordCount()));
    return 0;
}
