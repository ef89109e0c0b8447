// What a socket probe returns (diagnosis/probes.h): its outcome, the
// failure behind it and the error text the log and the box show. The
// engine chooses the verdict line of its stage by the outcome.
#pragma once

#include <optional>
#include <string>

#include "events/check_plan.h"
#include "platform/failure.h"
#include "platform/http_client.h"

// The numbers are observable: the JSON report's stage results print them.
enum class ProbeOutcome : int {
    kSuccess = 0,
    kNoAddressRecord = 1,  // name did not resolve, 11004
    kNotResolved = 2,      // name did not resolve, other error
    kTimeout = 3,          // 10060
    kAborted = 4,          // 10053
    kUnreachable = 5,      // 10065
    kReset = 6,            // 10054
    kNoData = 7,           // header but no body
    kTlsHandshake = 8,
    kTlsWrite = 9,
    kTlsRead = 10,
    kRefused = 16,  // 10061
    kOtherError = 255,
    // No result of the check: an internal error that the probe has already
    // reported, or, with a failure, one that the engine reports with the
    // failure's code (a socket whose close the system refused).
    kUnexpected = -1,
};

struct ProbeResult {
    ProbeOutcome outcome = ProbeOutcome::kSuccess;
    // Why the check did not pass, when a call failed.
    Status failure;
    // The error text the log and the box show of a failed check, made from
    // the failure where the probe ends; empty on success.
    std::string errorText;

    bool passed() const { return outcome == ProbeOutcome::kSuccess; }
};

// What the name-resolution probe returns: its result and the name it looked
// up last (the one that failed, else the last of the list).
struct NameResolutionResult {
    ProbeResult probe;
    std::optional<DiagnosisTarget> lastName;
};

// What the installed-service check answers: whether the appliance
// answered, and the proxy its request took (with what the proxy answered).
struct InstalledServiceAnswer {
    bool installed = false;
    HttpProxyUse proxy;
};
