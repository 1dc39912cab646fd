/*
 * Draws a run's progress on standard error as a single line, redrawn in place with carriage
 * returns, and prints the closing summary. FDrawn tells whether such a line is standing, so
 * Clear() has to come before other text goes there; both summaries call it themselves.
 */
#include "Terminal.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "Console.h"

namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr int kBarWidth = 40;

} // namespace

TTerminal::TTerminal() : FShown(ErrorIsTerminal()), FStarted(std::chrono::steady_clock::now()) {}

void TTerminal::Progress(std::int64_t position, std::int64_t max) {
    if (!FShown) {
        return;
    }
    auto now = std::chrono::steady_clock::now();
    // The last position is drawn even inside the 100 ms pause, so the bar does not stop short of
    // 100%.
    const bool complete = max >= 0 && position >= max;
    if (!complete && now - FLastDrawn < kRedrawEvery) {
        return;
    }
    FLastDrawn = now;
    FDrawn = true;
    if (max < 0) {
        std::fprintf(stderr, "\r%lld lines", static_cast<long long>(position));
        return;
    }
    // Position 50 of 200 gives 25% and 10 of the 40 marks; a max of 0 counts as finished, which
    // also avoids dividing by zero.
    const int percent =
        max > 0 ? static_cast<int>(std::min<std::int64_t>(position, max) * 100 / max) : 100;
    const auto filled = static_cast<std::size_t>(percent * kBarWidth / 100);
    std::string bar(filled, '#');
    bar.resize(kBarWidth, ' ');
    std::fprintf(stderr, "\r[%s] %3d%%", bar.c_str(), percent);
}

void TTerminal::Clear() {
    if (FDrawn) {
        // The full bar takes 47 columns (40 marks, two brackets, a space and "100%"), so 48 blanks
        // cover it.
        std::fprintf(stderr, "\r%*s\r", kBarWidth + 8, "");
        FDrawn = false;
    }
}

void TTerminal::Summary(std::int64_t records, std::int64_t lines, std::uint64_t bytes) {
    Clear();
    if (!FShown) {
        return;
    }
    std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - FStarted;
    std::fprintf(stderr, "quenlo-convert: %lld records, %lld lines, %llu bytes in %.2f s\n",
                 static_cast<long long>(records), static_cast<long long>(lines),
                 static_cast<unsigned long long>(bytes), seconds.count());
}

void TTerminal::LoadSummary(std::int64_t loaded, std::int64_t refused) {
    Clear();
    if (!FShown) {
        return;
    }
    std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - FStarted;
    std::fprintf(stderr, "quenlo-convert: %lld records loaded, %lld refused, in %.2f s\n",
                 static_cast<long long>(loaded), static_cast<long long>(refused), seconds.count());
}
