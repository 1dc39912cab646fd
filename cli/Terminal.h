#pragma once

#include <chrono>
#include <cstdint>

// What a person at a terminal sees of a run on standard error: a progress bar while it goes,
// and a summary at the end. Without a terminal nothing is shown.
class TTerminal {
public:
    TTerminal();

    // Redraws the bar, at most ten times a second: redrawing for every record of a fast run
    // would slow it down and flood the terminal. Max is -1 when the lines are not counted.
    void Progress(std::int64_t position, std::int64_t max);
    // Takes the bar away, before a message or at the end.
    void Clear();
    void Summary(std::int64_t records, std::int64_t lines, std::uint64_t bytes);
    void LoadSummary(std::int64_t loaded, std::int64_t refused);
    // Leaves time out of the summary's, such as the time a person took to type a password.
    void LeaveOut(std::chrono::steady_clock::duration waited) { FStarted += waited; }

private:
    bool FShown;
    bool FDrawn = false;
    std::chrono::steady_clock::time_point FStarted;
    std::chrono::steady_clock::time_point FLastDrawn{};
};
