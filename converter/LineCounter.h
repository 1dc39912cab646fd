#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <string>
#include <thread>

// Counts the lines of a file on a thread of its own, so that the conversion need not wait for a
// first pass over the whole input. Lines end as TLineReader ends them; a NUL ends the text.
class TLineCounter {
public:
    TLineCounter() = default;
    TLineCounter(const TLineCounter&) = delete;
    TLineCounter& operator=(const TLineCounter&) = delete;
    ~TLineCounter() { Cancel(); }

    // Starts counting the file open as descriptor, which can be read at an offset, from its
    // beginning. The descriptor must stay open until Wait() or Cancel().
    void Start(int descriptor, const std::string& fileName);
    bool Ready() const { return FReady.load(std::memory_order_acquire); }
    // The number of lines; raises the reading error, if any.
    std::int64_t Wait();
    void Cancel() noexcept;

private:
    void Count(const std::stop_token& stop, int descriptor);

    std::string FFileName;
    std::jthread FThread;
    std::atomic<bool> FReady{false};
    std::int64_t FCount = 0;
    std::exception_ptr FError;
};
