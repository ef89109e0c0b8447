#include "console_scenarios.h"

#include <chrono>
#include <map>
#include <thread>

#include "diagnosis/diagnosis_run.h"
#include "events/diagnosis_events.h"
#include "platform/error.h"
#include "platform/resource_text.h"
#include "remote_access/failure_trail.h"
#include "remote_access/ras_diagnose.h"
#include "remote_access/ras_plans.h"
#include "support/fake_probes.h"

namespace {

struct Fakes {
    FakeProbeTable probes{};  // what the basic stages answer
    bool throwInNameResolution = false;
    int rasOutcome = kRemoteAccessPassed;
    bool webOrderAccepts = true;
    bool delayedExchange = false;  // the plan reports a delayed exchange and waits in it
    int delayMs = 1300;            // how long it waits there
    bool retries = false;          // slow HTTP, then exchanges that need their second attempt
    // The peer of the plan's last exchange, the one that failed unless the
    // plan passed.
    DiagnosisTarget lastExchange{"udp", "192.0.2.7", kRemoteAccessTestPort};
};

// The basic stages' answers where one probe fails, describing itself as
// "<what> failed (fake:1)".
FakeProbeTable Failing(ProbeOutcome FakeProbeTable::*probe, ProbeOutcome outcome,
                       const char* what) {
    FakeProbeTable table;
    table.*probe = outcome;
    table.errorText = std::string(what) + " failed (fake:1)\n";
    return table;
}

std::map<std::string, Fakes> Table() {
    using O = ProbeOutcome;
    using T = FakeProbeTable;
    std::map<std::string, Fakes> table;
    table["pass"] = {};
    table["installed"] = {.probes = {.installed = true}, .webOrderAccepts = false};
    table["http_refused"] = {.probes = Failing(&T::http, O::kRefused, "HTTP")};
    table["https_error"] = {.probes = Failing(&T::https, O::kOtherError, "HTTPS")};
    table["ras_mapping"] = {.rasOutcome = kRemoteAccessMappingVaries};
    table["option"] = {};
    table["terminated"] = {.probes = Failing(&T::port2703, O::kUnexpected, "TCP")};
    table["internal_error"] = {.throwInNameResolution = true};
    table["ras_error"] = {.rasOutcome = kRemoteAccessError};
    table["ras_port_dropped"] = {.rasOutcome = kRemoteAccessUnreachable,
                                 .lastExchange = {"udp", "192.0.2.7", 8654}};
    table["delayed"] = {.delayedExchange = true};
    // A run that sits in its delayed exchange for long: to end it meanwhile.
    table["long_wait"] = {.delayedExchange = true, .delayMs = 60000};
    // Long waits of every kind, for the progress line's seconds and attempts.
    table["retried"] = {.retries = true};
    return table;
}

RasPlanResult Plan(const Fakes& fakes, DiagnosisEvents& events) {
    if (fakes.retries) {
        // Exchange 6 and the delayed one each answer only at their second
        // attempt, as the plan reports them.
        for (int attempt = 1; attempt <= 2; ++attempt) {
            events.ExchangeStarted({.n = 6,
                                    .total = 10,
                                    .delayed = false,
                                    .waitSeconds = 5,
                                    .attempt = attempt,
                                    .attempts = 2});
            std::this_thread::sleep_for(std::chrono::milliseconds(1300));
        }
        for (int attempt = 1; attempt <= 2; ++attempt) {
            events.ExchangeStarted({.n = 10,
                                    .total = 10,
                                    .delayed = true,
                                    .waitSeconds = 2,
                                    .attempt = attempt,
                                    .attempts = 2});
            std::this_thread::sleep_for(std::chrono::milliseconds(1300));
        }
    }
    if (fakes.delayedExchange) {
        events.ExchangeStarted({.n = 10,
                                .total = 10,
                                .delayed = true,
                                .waitSeconds = (fakes.delayMs + 999) / 1000,
                                .attempt = 1,
                                .attempts = 2});
        std::this_thread::sleep_for(std::chrono::milliseconds(fakes.delayMs));
    }
    RasPlanResult result;
    result.lastTarget = fakes.lastExchange;
    result.outcome = fakes.rasOutcome;
    if (fakes.rasOutcome != kRemoteAccessPassed) {
        result.lastFailure =
            MakeFailure(FailureSite{"fake", 7}, FailureKind::kNetwork, "_AaaTestRun", "no answer");
    }
    return result;
}

}  // namespace

const std::vector<ConsoleScenario>& ConsoleScenarios() {
    static const std::vector<ConsoleScenario> scenarios{
        {"pass", false, 0},        {"installed", false, 4},        {"http_refused", false, 4},
        {"https_error", false, 4}, {"ras_mapping", false, 4},      {"option", true, 0},
        {"terminated", false, 3},  {"internal_error", false, 3},   {"ras_error", false, 3},
        {"delayed", false, 0},     {"ras_port_dropped", false, 4},
    };
    return scenarios;
}

DiagnosisRun ScenarioThreadProc(const std::string& name) {
    const Fakes fakes = Table().at(name);
    return [fakes](DiagnosisEvents& events, bool remoteAccessMode) {
        RasDiagnoseSteps steps{
            .run = [fakes](DiagnosisEvents& e) { return Plan(fakes, e); },
            .runOption = [fakes](DiagnosisEvents& e) { return Plan(fakes, e); },
            .putResult = [fakes](int, DiagnosisEvents&) -> WebOrderAnswer {
                if (fakes.webOrderAccepts) {
                    return {};
                }
                return {MakeFailure(FailureSite{"fake", 9}, FailureKind::kNetwork,
                                    "RasCheckPutResult", "refused"),
                        {}};
            },
            .localNetwork = [](const std::string&) { return std::string("192.0.2.0 /24"); },
        };
        FakeProbeTable table = fakes.probes;
        table.diagnoseRemoteAccess = [steps](DiagnosisEvents& e, bool notify) {
            return DiagnoseRemoteAccess(e, notify, steps);
        };
        table.diagnoseRemoteAccessOption = [steps](DiagnosisEvents& e) {
            return DiagnoseRemoteAccessOption(e, steps);
        };
        table.onCall = [fakes](const std::string& call) {
            if (call == "name" && fakes.throwInNameResolution) {
                throw MissingTextError(0);
            }
            if (call.starts_with("http ") && fakes.retries) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1300));
            }
        };
        const DiagnosisProbes probes = FakeProbes(std::move(table));
        RunDiagnosis(events, probes, remoteAccessMode);
    };
}
