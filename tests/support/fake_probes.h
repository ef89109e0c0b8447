// The one fake of the engine's probes: a table of what each stage answers,
// for the engine's tests, the console's scenarios and the window's tests.
// Each call can be recorded and can run a hook first (to wait at a gate,
// to take time, to raise).
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "diagnosis/diagnosis_run.h"

// The calls the fake probes saw, in their order: "installed", "name",
// "http HOST PORT PATH", "https HOST PORT PATH", "tcp HOST PORT", "ras",
// "ras notify", "ras option". Safe to read while a run goes.
class FakeProbeCalls {
public:
    void Add(std::string call);
    std::vector<std::string> calls() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

// What each stage answers. A failing socket probe hands out `errorText`,
// as a real one hands out the text of its failure.
struct FakeProbeTable {
    bool installed = false;
    ProbeOutcome name = ProbeOutcome::kSuccess;
    ProbeOutcome http = ProbeOutcome::kSuccess;
    ProbeOutcome https = ProbeOutcome::kSuccess;
    ProbeOutcome port2703 = ProbeOutcome::kSuccess;  // the service port's row 1
    ProbeOutcome port5002 = ProbeOutcome::kSuccess;  // and row 2
    std::string errorText = "boom (vmsocket:12)\n";
    // The remote-access steps; when empty, one that returns `remoteAccess`
    // (after a basic verdict; with its web-order report when it notifies)
    // or `remoteAccessOption` (the remote-access mode), shows nothing.
    RemoteAccessVerdict remoteAccess = RemoteAccessVerdict::kAvailable;
    RemoteAccessVerdict remoteAccessOption = RemoteAccessVerdict::kAvailable;
    bool webOrderRefuses = false;
    std::function<RemoteAccessReport(DiagnosisEvents&, bool notify)> diagnoseRemoteAccess{};
    std::function<RemoteAccessReport(DiagnosisEvents&)> diagnoseRemoteAccessOption{};
    // Runs at each call, with its text, before the answer.
    std::function<void(const std::string& call)> onCall{};
};

// A remote-access step's report of `verdict`: code 0 when available, -1
// (unexpected) otherwise.
RemoteAccessReport FakeRemoteAccessReport(RemoteAccessVerdict verdict);

// The probes of `table`, which they copy; each call goes to `calls` when
// given (it must outlive the probes).
DiagnosisProbes FakeProbes(FakeProbeTable table, FakeProbeCalls* calls = nullptr);
