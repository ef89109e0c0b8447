// The remote-access diagnosis steps: run a test plan, show its verdict,
// log the failure behind it and, after a basic diagnosis of an installed
// service, report the result to web order.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "events/diagnosis_events.h"
#include "platform/deadline.h"
#include "remote_access/ras_error.h"
#include "remote_access/ras_plans.h"

// Verdict codes: 0 for success, 10 plus the plan's outcome for the outcomes
// a step knows, -1 for everything else.
constexpr int RAS_VERDICT_OK = 0;
constexpr int RAS_VERDICT_UNREACHABLE = 11;
constexpr int RAS_VERDICT_MAPPING = 12;
constexpr int RAS_VERDICT_DELAYED_LOST = 13;
constexpr int RAS_VERDICT_TCP443_SERVER = 14;
constexpr int RAS_VERDICT_TCP443_ALIAS = 15;
constexpr int RAS_VERDICT_ERROR = -1;

// CheckRemoteAccess returns the verdict as a signed 16-bit value in its low
// bits and this flag above it when web order accepted the report.
constexpr int RAS_REPORT_ACCEPTED = 0x10000;
inline int RasVerdictOf(int checked) {
    return static_cast<int16_t>(checked & 0xFFFF);
}
inline bool RasReportAccepted(int checked) {
    return (checked & RAS_REPORT_ACCEPTED) != 0;
}

// Shown in place of the local network when no IPv4 address can be read.
constexpr char RAS_NETWORK_UNKNOWN[] = "不明";

// What the steps run. The production set runs the plans against the
// built-in servers and reports to the built-in web-order host, each wait
// bounded by the run's time-outs (remoteAccess and webOrder); tests put in
// their own.
struct RasDiagnoseSteps {
    std::function<RasPlanResult(DiagnosisEvents&)> run;        // RasCheckRun
    std::function<RasPlanResult(DiagnosisEvents&)> runOption;  // RasCheckRunOption
    std::function<RasStatus(int outcome)> putResult;           // RasCheckPutResult
    std::function<std::string()> localNetwork;                 // GetLocalNetworkAddress
};
RasDiagnoseSteps RasProductionSteps(const Timeouts& timeouts);

// Runs the basic plan and turns its outcome into a verdict. A failure's
// detail line goes to `detail`; with `notify` the outcome is reported to
// web order, and a failed report of a passing test is described in
// `webDetail`. Returns the verdict with RAS_REPORT_ACCEPTED (see above).
// Stages, exchanges and outcomes go to `events`.
int CheckRemoteAccess(DiagnosisEvents& events, std::string& detail, std::string& webDetail,
                      bool notify, const RasDiagnoseSteps& steps);
// Runs the remote-access mode's plan; returns the verdict.
int CheckRemoteAccessOption(DiagnosisEvents& events, std::string& detail,
                            const RasDiagnoseSteps& steps);

// The step after a favourable basic verdict, its lines shown through
// `events`. False exactly when the test failed in an unexpected way (text
// 129 shown).
bool DiagnoseRemoteAccess(DiagnosisEvents& events, bool notify, const RasDiagnoseSteps& steps);
// The step of the remote-access mode. True on success, false exactly when
// the test failed in an unexpected way.
bool DiagnoseRemoteAccessOption(DiagnosisEvents& events, const RasDiagnoseSteps& steps);

// "0x%02X: %s: %s" with the code, location and message of `error`, cut to
// 1023 bytes.
std::string RasErrorDetailLine(const RasError& error);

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
// The local network of the interface the last test connection went out
// of (AaaLocalAddress).
std::string GetLocalNetworkAddress();
