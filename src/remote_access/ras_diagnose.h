// The remote-access diagnosis steps: run a test plan, show its verdict,
// log the failure behind it and, after a basic diagnosis of an installed
// service, report the result to web order.
#pragma once

#include <netinet/in.h>

#include <functional>
#include <string>
#include <vector>

#include "events/diagnosis_events.h"
#include "platform/deadline.h"
#include "remote_access/failure_trail.h"
#include "remote_access/ras_plans.h"
#include "remote_access/ras_web_order.h"

// The verdict codes of the report's stage row and the JSON. OBSERVABLE:
// 0 for a plan that passed, kRemoteAccessCodeBase plus the plan's outcome
// for the outcomes a step knows, -1 for everything else.
constexpr int kRemoteAccessCodePassed = 0;
constexpr int kRemoteAccessCodeBase = 10;
constexpr int kRemoteAccessCodeError = -1;

// Shown in place of the local network when no IPv4 address can be read.
constexpr char RAS_NETWORK_UNKNOWN[] = "不明";

// What the steps run. The production set runs the plans against the
// built-in servers and reports to the built-in web-order host, each wait
// bounded by the run's time-outs (remoteAccess and webOrder); tests put in
// their own.
struct RasDiagnoseSteps {
    std::function<RasPlanResult(DiagnosisEvents&)> run;        // RasCheckRun
    std::function<RasPlanResult(DiagnosisEvents&)> runOption;  // RasCheckRunOption
    // RasCheckPutResult, its log entries (the proxy's warnings) to `events`.
    std::function<WebOrderAnswer(int outcome, DiagnosisEvents& events)> putResult;
    // LocalNetworkOf: the network of the plan's local address.
    std::function<std::string(const std::string& localAddress)> localNetwork;
};
RasDiagnoseSteps RasProductionSteps(const Timeouts& timeouts);

// Runs the basic plan and turns its outcome into a verdict, with the
// failure's detail line; with `notify` the outcome is reported to web
// order. Each check's row of the run's report (the test, the web-order
// report) is written as it returns, kept in the report's checks and told
// to `events` with the exchanges; shows nothing.
RemoteAccessReport CheckRemoteAccess(DiagnosisEvents& events, bool notify,
                                     const RasDiagnoseSteps& steps);
// Runs the remote-access mode's plan; on success the report carries the
// local network.
RemoteAccessReport CheckRemoteAccessOption(DiagnosisEvents& events, const RasDiagnoseSteps& steps);

// The step after a favourable basic verdict, its lines shown through
// `events`. Its verdict is kError exactly when the test failed in an
// unexpected way (text 129 shown).
RemoteAccessReport DiagnoseRemoteAccess(DiagnosisEvents& events, bool notify,
                                        const RasDiagnoseSteps& steps);
// The step of the remote-access mode, the same way.
RemoteAccessReport DiagnoseRemoteAccessOption(DiagnosisEvents& events,
                                              const RasDiagnoseSteps& steps);

// One IPv4 address of a local interface, both fields in network order.
struct LocalAddressRow {
    in_addr_t address;
    in_addr_t mask;
};

// The local IPv4 addresses in the order the system lists them. False when
// they cannot be read.
bool ReadLocalAddressTable(std::vector<LocalAddressRow>* rows);
// "<network> /<prefix>" of the row whose address (dotted) is
// `localAddress`, else of the last row; RAS_NETWORK_UNKNOWN without rows.
std::string LocalNetworkText(const std::vector<LocalAddressRow>& rows,
                             const std::string& localAddress);
// The local network of the interface with `localAddress` (the address the
// plan's last connection went out from), as LocalNetworkText.
std::string LocalNetworkOf(const std::string& localAddress);
