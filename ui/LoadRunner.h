#pragma once

#include <functional>
#include <memory>

#include "LoadRules.h"

// The loading window's runs over the load library and the converter: each run goes on a thread
// of its own, so that the window stays responsive, and its reports are handed to Post, which
// runs them on the window's thread (Qt's queued call, or a message posted to the Win32 window).
// Progress is handed on at most every few tens of milliseconds, the last figures winning.
class TLoadLibraryRunner : public TLoadRunner {
public:
    // Called from the run's threads, one call at a time: it hands the report to the window's
    // thread, the reports run in the order given.
    using TPost = std::function<void(std::function<void()> report)>;

    explicit TLoadLibraryRunner(TPost post);
    // Stops a run under way, rolled back, and waits for its thread; reports still posted then
    // are dropped by the window's own lifetime, not run.
    ~TLoadLibraryRunner() override;
    TLoadLibraryRunner(const TLoadLibraryRunner&) = delete;
    TLoadLibraryRunner& operator=(const TLoadLibraryRunner&) = delete;

    void Check(const TLoadRequest& request, TLoadEvents& events) override;
    void Load(const TLoadRequest& request, TLoadEvents& events) override;
    void SaveScript(const TLoadRequest& request, TLoadEvents& events) override;
    void Stop() override;

private:
    class TImpl;
    std::unique_ptr<TImpl> FImpl;
};

// The kind of a load's failure by the server's or the client library's error number: a wrong
// password, no access, a server that does not answer, an unknown database or table, TLS
// refused; Other for the rest.
TFailureKind FailureKindOf(unsigned code);
