/*
 * Builds a set of probes that answer from a table instead of touching the network. Each probe
 * first passes its call text to one shared lambda, which records it and runs the hook, and then
 * picks its answer from the table. The recorder locks a mutex on both adding and reading, so a
 * test can look at the calls while a run on another thread adds more.
 */
#include "support/fake_probes.h"

#include <memory>
#include <utility>

void FakeProbeCalls::Add(std::string call) {
    std::lock_guard<std::mutex> guard(mutex_);
    calls_.push_back(std::move(call));
}

// Returns a copy made under the lock, so the caller can walk through it while Add() goes on
// appending.
std::vector<std::string> FakeProbeCalls::calls() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return calls_;
}

RemoteAccessReport FakeRemoteAccessReport(RemoteAccessVerdict verdict) {
    RemoteAccessReport report;
    report.verdict = verdict;
    report.code = verdict == RemoteAccessVerdict::kAvailable ? 0 : -1;
    return report;
}

DiagnosisProbes FakeProbes(FakeProbeTable table, FakeProbeCalls* calls) {
    // Shared by every probe of the set, which std::function copies.
    const auto fake = std::make_shared<const FakeProbeTable>(std::move(table));
    auto call = [fake, calls](const std::string& text) {
        // Recording comes before the hook, so a call whose hook blocks or throws is already in the
        // list.
        if (calls != nullptr) {
            calls->Add(text);
        }
        if (fake->onCall) {
            fake->onCall(text);
        }
    };
    auto answer = [fake](ProbeOutcome outcome) {
        ProbeResult result{outcome, std::nullopt, {}};
        // The error text goes only with an outcome that did not pass; a passing result keeps its
        // text empty.
        if (!result.passed()) {
            result.errorText = fake->errorText;
        }
        return result;
    };
    return DiagnosisProbes{
        .checkInstalledService =
            [fake, call](DiagnosisEvents&) {
                call("installed");
                return InstalledServiceAnswer{fake->installed, {}};
            },
        .checkNameResolution =
            [fake, call, answer](DiagnosisEvents&) {
                call("name");
                return NameResolutionResult{answer(fake->name), std::nullopt};
            },
        .connectHttp =
            [fake, call, answer](const char* host, int port, const char* path, DiagnosisEvents&) {
                call(std::string("http ") + host + " " + std::to_string(port) + " " + path);
                return answer(fake->http);
            },
        .connectHttps =
            [fake, call, answer](const char* host, int port, const char* path, DiagnosisEvents&) {
                call(std::string("https ") + host + " " + std::to_string(port) + " " + path);
                return answer(fake->https);
            },
        .connectTcp =
            [fake, call, answer](const char* host, int port, DiagnosisEvents&) {
                call(std::string("tcp ") + host + " " + std::to_string(port));
                // Every port other than 2703 gets the answer of port5002, so a wrong port shows in
                // the recorded call, not in the outcome.
                return answer(port == 2703 ? fake->port2703 : fake->port5002);
            },
        .diagnoseRemoteAccess =
            [fake, call](DiagnosisEvents& events, bool notify) {
                call(notify ? "ras notify" : "ras");
                // A function set in the table replaces the whole default step: remoteAccess and
                // webOrderRefuses then have no effect unless that function uses them.
                if (fake->diagnoseRemoteAccess) {
                    return fake->diagnoseRemoteAccess(events, notify);
                }
                RemoteAccessReport report = FakeRemoteAccessReport(fake->remoteAccess);
                // Only a notifying call carries a web-order report; otherwise webOrder stays as
                // the default report has it.
                if (notify) {
                    report.webOrder = WebOrderReport{!fake->webOrderRefuses, ""};
                }
                return report;
            },
        .diagnoseRemoteAccessOption =
            [fake, call](DiagnosisEvents& events) {
                call("ras option");
                if (fake->diagnoseRemoteAccessOption) {
                    return fake->diagnoseRemoteAccessOption(events);
                }
                return FakeRemoteAccessReport(fake->remoteAccessOption);
            },
    };
}
