#include "console_scenarios.h"

#include <chrono>
#include <map>
#include <thread>

#include "diagnosis/diagnosis_run.h"
#include "events/diagnosis_events.h"
#include "platform/error.h"
#include "resources/resource_text.h"
#include "remote_access/ras_diagnose.h"
#include "remote_access/ras_error.h"
#include "remote_access/ras_plans.h"

namespace {

struct Fakes {
    bool installed = false;
    int nameResolution = 0;
    int http = 0;
    int https = 0;
    int port2703 = 0;
    bool throwInNameResolution = false;
    int rasOutcome = RAS_RESULT_OK;
    bool webOrderAccepts = true;
    bool delayedExchange = false;  // the plan reports a delayed exchange and waits in it
    int delayMs = 1300;            // how long it waits there
    bool retries = false;          // slow HTTP, then exchanges that need their second attempt
    // The peer of the plan's last exchange, the one that failed unless the
    // plan passed.
    DiagnosisTarget lastExchange{"udp", "192.0.2.7", kRemoteAccessTestPort};
};

std::map<std::string, Fakes> Table() {
    std::map<std::string, Fakes> table;
    table["pass"] = {};
    table["installed"] = {.installed = true, .webOrderAccepts = false};
    table["http_refused"] = {.http = probe_result::kRefused};
    table["https_error"] = {.https = probe_result::kOtherError};
    table["ras_mapping"] = {.rasOutcome = RAS_RESULT_MAPPING};
    table["option"] = {};
    table["terminated"] = {.port2703 = probe_result::kUnexpected};
    table["internal_error"] = {.throwInNameResolution = true};
    table["ras_error"] = {.rasOutcome = RAS_RESULT_ERROR};
    table["ras_port_dropped"] = {.rasOutcome = RAS_RESULT_UNREACHABLE,
                                 .lastExchange = {"udp", "192.0.2.7", 8654}};
    table["delayed"] = {.delayedExchange = true};
    // A run that sits in its delayed exchange for long: to end it meanwhile.
    table["long_wait"] = {.delayedExchange = true, .delayMs = 60000};
    // Long waits of every kind, for the progress line's seconds and attempts.
    table["retried"] = {.retries = true};
    return table;
}

int Fail(int result, const char* what, std::string& errorText) {
    if (result != 0) {
        errorText = std::string(what) + " failed (fake:1)\n";
    }
    return result;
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
    events.TargetChosen(fakes.lastExchange);
    RasPlanResult result;
    result.outcome = fakes.rasOutcome;
    if (fakes.rasOutcome != RAS_RESULT_OK) {
        result.lastFailure =
            RasMakeError("_AaaTestRun", "fake", 7, RAS_ERR_NETWORK, 0, "no answer");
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
            .putResult = [fakes](int) -> RasStatus {
                if (fakes.webOrderAccepts) {
                    return {};
                }
                return RasMakeError("RasCheckPutResult", "fake", 9, RAS_ERR_NETWORK, 0, "refused");
            },
            .localNetwork = [](const std::string&) { return std::string("192.0.2.0 /24"); },
        };
        DiagnosisProbes probes{
            .checkInstalledService = [fakes](DiagnosisEvents&) { return fakes.installed; },
            .checkNameResolution =
                [fakes](DiagnosisEvents&, std::string& errorText) {
                    if (fakes.throwInNameResolution) {
                        throw MissingTextError(0);
                    }
                    return Fail(fakes.nameResolution, "name resolution", errorText);
                },
            .connectHttp =
                [fakes](const char*, const char*, const char*, DiagnosisEvents&,
                        std::string& errorText) {
                    if (fakes.retries) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(1300));
                    }
                    return Fail(fakes.http, "HTTP", errorText);
                },
            .connectHttps =
                [fakes](const char*, const char*, const char*, DiagnosisEvents&,
                        std::string& errorText) { return Fail(fakes.https, "HTTPS", errorText); },
            .connectTcp =
                [fakes](const char*, const char* port, DiagnosisEvents&, std::string& errorText) {
                    return Fail(std::string(port) == "2703" ? fakes.port2703 : 0, "TCP", errorText);
                },
            .diagnoseRemoteAccess =
                [steps](DiagnosisEvents& e, bool notify) {
                    return DiagnoseRemoteAccess(e, notify, steps);
                },
            .diagnoseRemoteAccessOption =
                [steps](DiagnosisEvents& e) { return DiagnoseRemoteAccessOption(e, steps); },
        };
        RunDiagnosis(events, probes, remoteAccessMode);
    };
}
