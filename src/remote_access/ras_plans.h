// The remote-access test plans: exchanges chained into one outcome that
// says which kind of traffic the network keeps back.
#pragma once

#include <optional>
#include <string>

#include "events/check_plan.h"
#include "events/diagnosis_events.h"
#include "remote_access/ras_exchange.h"

// What a test plan found, by the traffic the network keeps back.
// OBSERVABLE: the JSON's remote-access outcome prints these numbers, the
// verdict code is made of them (ras_diagnose.h) and web order is told
// whether it was kRemoteAccessPassed.
enum RemoteAccessOutcome : int {
    kRemoteAccessPassed = 0,
    kRemoteAccessUnreachable = 1,    // no server on UDP 6654, or a port of the list
    kRemoteAccessMappingVaries = 2,  // the alias exchanges failed or disagreed
    kRemoteAccessDelayedLost = 3,    // the delayed answer did not arrive
    kRemoteAccessTcp443Server = 4,   // TCP 443 to the server
    kRemoteAccessTcp443Alias = 5,    // TCP 443 to the alias
    kRemoteAccessError = 6,          // a failure of any other kind
};

// The ports (kRemoteAccessTestPort, kRemoteAccessUdpPorts,
// kRemoteAccessTcpPort) are those of the check plan.

// What a plan found: its outcome, and the last failure among its
// exchanges, which tells why it did not pass (none when none failed; a
// failure also stays when a later exchange passed).
struct RasPlanResult {
    int outcome = kRemoteAccessPassed;
    Status lastFailure;
    // The local address (dotted) of the plan's last connection made from a
    // port of the system's choosing; empty when none was made.
    std::string localAddress;
    // The peer of the plan's last exchange (the one that failed, if one
    // did); none when no exchange began.
    std::optional<DiagnosisTarget> lastTarget;
};

// The plan that follows a basic diagnosis, against the built-in servers:
// find the server that answers on UDP 6654 (the primary, else the
// secondary), two exchanges through its alias from one local port, the
// port list, the delayed exchange. Every exchange waits as `timeouts`
// says; each attempt is reported to `events` as it starts.
RasPlanResult RasCheckRun(const ExchangeTimeouts& timeouts, DiagnosisEvents& events);
// The plan of the remote-access mode: the same up to the port list, then
// TCP 443 to the alias and to the server.
RasPlanResult RasCheckRunOption(const ExchangeTimeouts& timeouts, DiagnosisEvents& events);
// The same plans against the given servers.
RasPlanResult RasCheckRunWith(const char* primary, const char* secondary,
                              const ExchangeTimeouts& timeouts,
                              DiagnosisEvents& events = NoEvents());
RasPlanResult RasCheckRunOptionWith(const char* primary, const char* secondary,
                                    const ExchangeTimeouts& timeouts,
                                    DiagnosisEvents& events = NoEvents());
