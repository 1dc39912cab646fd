#include "WindowRules.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include "quenlo/DQuenlo.h"

using namespace quenlo;

std::string WindowTexts::Caption() {
    return "Quenlo v" QUENLO_VERSION;
}

std::string WindowTexts::TextEndText(std::int64_t nulLine) {
    return "Нулевой байт в строке " + std::to_string(nulLine) +
           " завершил текст файла RUSMARC: остаток файла не прочитан";
}

int PercentDone(int minValue, int maxValue, int progress) {
    if (maxValue <= minValue) {
        return 0;
    }
    // The span of two ints does not fit in an int.
    const std::int64_t done = std::int64_t{std::clamp(progress, minValue, maxValue)} - minValue;
    const std::int64_t span = std::int64_t{maxValue} - minValue;
    return static_cast<int>(done * 100 / span);
}

// Raises a flag every kEventInterval from a thread of its own, which a report reads for next to
// nothing: reading the clock on every report cost a large conversion more than the rest of the
// window's part in it.
class TWindowRules::TEventTicker {
public:
    TEventTicker() : FThread([this] { Tick(); }) {}
    ~TEventTicker() {
        {
            std::lock_guard lock(FMutex);
            FDone = true;
        }
        FWake.notify_one();
        FThread.join();
    }
    TEventTicker(const TEventTicker&) = delete;
    TEventTicker& operator=(const TEventTicker&) = delete;

    // True once kEventInterval has passed since the flag was last taken.
    bool Take() {
        return FDue.load(std::memory_order_relaxed) &&
               FDue.exchange(false, std::memory_order_relaxed);
    }

private:
    void Tick() {
        std::unique_lock lock(FMutex);
        while (!FWake.wait_for(lock, kEventInterval, [this] { return FDone; })) {
            FDue.store(true, std::memory_order_relaxed);
        }
    }

    std::mutex FMutex;
    std::condition_variable FWake;
    bool FDone = false;
    std::atomic<bool> FDue{false};
    std::thread FThread;
};

TWindowRules::TWindowRules(TWindowView& view) : FView(view) {}

TWindowRules::~TWindowRules() = default;

TRunState TWindowRules::State() const {
    if (!FRunning) {
        return TRunState::Idle;
    }
    if (FCloseAsked) {
        return TRunState::CloseAsked;
    }
    return FStopAsked ? TRunState::StopAsked : TRunState::Running;
}

void TWindowRules::OpenRUSMARCFileClick() {
    if (auto path = FView.ChooseFile(kOpenDialog)) {
        FView.SetFieldText(TField::RUSMARCFileName, *path);
    }
}

void TWindowRules::SaveMySQLFileClick() {
    if (auto path = FView.ChooseFile(kSaveDialog)) {
        FView.SetFieldText(TField::MySQLFileName, *path);
    }
}

void TWindowRules::StartClick() {
    if (FRunning) {
        return;
    }
    // Everything that could start a second run or change the inputs is disabled before Process
    // lets events through.
    FRunning = true;
    FStopAsked = false;
    FReports = 0;
    FView.ShowRunning(true);
    // Idle comes back however the run ends; an error goes on to the error display only then.
    struct TIdleOnExit {
        TWindowRules* Rules;
        ~TIdleOnExit() {
            Rules->FTicker.reset();
            Rules->FRunning = false;
            Rules->FView.ShowRunning(false);
            if (Rules->FCloseAsked) {
                Rules->FView.CloseLater();
            }
        }
    } idleOnExit{this};

    auto converter = std::make_unique<TDQuenlo>();
    converter->RUSMARCFileName = FView.FieldText(TField::RUSMARCFileName);
    converter->MySQLFileName = FView.FieldText(TField::MySQLFileName);
    converter->DatabaseName = FView.FieldText(TField::DatabaseName);
    converter->TableName = FView.FieldText(TField::TableName);
    converter->OnProcess = [this](std::int64_t Position, std::int64_t Max) {
        return Process(Position, Max);
    };
    if (converter->Convert() < 0) {
        FView.ShowBox(TBoxIcon::Error, WindowTexts::kFailedCaption, WindowTexts::kFailedText);
        return;
    }
    FView.ShowBox(TBoxIcon::Information, WindowTexts::kDoneCaption, WindowTexts::kDoneText);
    // The outcome box says the script was written; the records after the NUL byte are not in it,
    // and nothing else would tell.
    if (const std::int64_t nulLine = converter->TextEnd().NulLine; nulLine > 0) {
        FView.ShowBox(TBoxIcon::Warning, WindowTexts::kTextEndCaption,
                      WindowTexts::TextEndText(nulLine));
    }
}

void TWindowRules::StopClick() {
    FStopAsked = true;
}

bool TWindowRules::CloseAsked() {
    if (FRunning) {
        // The run goes on to its end and shows its box; the window closes after it.
        FCloseAsked = true;
        return false;
    }
    return true;
}

bool TWindowRules::Process(std::int64_t Position, std::int64_t Max) {
    // The indicator counts in 32 bits; an export of more lines is shown at a coarser scale.
    constexpr std::int64_t kLimit = std::numeric_limits<int>::max();
    int shift = 0;
    while ((Max >> shift) > kLimit) {
        ++shift;
    }
    FView.ShowProgress(static_cast<int>(Max >> shift),
                       static_cast<int>(std::min(Position >> shift, kLimit)));

    // Events always go through on the reports up to the first whose answer can stop the run.
    ++FReports;
    if (FTicker == nullptr) {
        FTicker = std::make_unique<TEventTicker>();
    }
    if (FReports <= TDQuenlo::kFirstStoppableReport || FTicker->Take()) {
        FView.HandlePendingEvents();
    }
    return FStopAsked;
}

void TWindowRules::ShowError(const std::exception& error) {
    FView.ShowBox(TBoxIcon::Error, WindowTexts::kApplicationTitle, error.what());
}
