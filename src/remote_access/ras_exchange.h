// One test exchange with a remote-access test server: the request, the
// answer and its two options, tried twice.
#pragma once

#include <functional>
#include <string>

#include "platform/deadline.h"
#include "remote_access/failure_trail.h"

// What one exchange found out.
struct RasTestResult {
    int port = 0;       // the answer's "Port" option
    int localPort = 0;  // local port of the connection used
    // Its local address (dotted) when the system chose the port, else empty.
    std::string localAddress;
    std::string alias;  // the answer's "Alias" option
};

// Called as each attempt of an exchange starts, with the wait it has.
using RasAttemptStarted = std::function<void(Milliseconds wait)>;

// Runs one exchange with host:port over UDP or TCP, from localPort when it
// is not 0, asking for a delayed answer when `delay` is set. Connect, send
// and receive are tried twice, each wait bounded by `timeouts` (the
// delayed one's by timeouts.delayed). Passes when the answer has status
// 200 and both options. Every failure, also that of a first attempt before
// a passing second, joins `trail`; the one that ends the exchange is
// returned as the trail keeps it.
Status RunTestExchange(const char* host, int port, int localPort, bool delay, RasTestResult& result,
                       bool udp, const ExchangeTimeouts& timeouts, FailureTrail& trail,
                       const RasAttemptStarted& attemptStarted = {});
