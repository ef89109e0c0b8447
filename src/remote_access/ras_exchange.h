// One test exchange with a remote-access test server: the request, the
// answer and its two options, tried twice.
#pragma once

#include <chrono>
#include <functional>
#include <string>

// Time-outs of every wait of an exchange.
constexpr std::chrono::seconds RAS_TIMEOUT{5};
constexpr std::chrono::seconds RAS_TIMEOUT_DELAYED{30};  // the server holds a "Delay" answer back

// The time-outs an exchange uses; the defaults are the program's. Tests pass
// shorter ones, so a silent server costs them a fraction of a second, not
// five or thirty.
struct RasTimeouts {
    std::chrono::milliseconds exchange = RAS_TIMEOUT;
    std::chrono::milliseconds delayed = RAS_TIMEOUT_DELAYED;
};

// What one exchange found out.
struct RasTestResult {
    int port = 0;       // the answer's "Port" option
    int localPort = 0;  // local port of the connection used
    std::string alias;  // the answer's "Alias" option
};

// Called as each attempt of an exchange starts, with the wait it has.
using RasAttemptStarted = std::function<void(std::chrono::milliseconds wait)>;

// Runs one exchange with host:port over UDP or TCP, from localPort when it
// is not 0, asking for a delayed answer when `delay` is set. Connect, send
// and receive are tried twice. True when the answer has status 200 and both
// options, else false with the failure recorded.
bool RunTestExchange(const char* host, int port, int localPort, bool delay, RasTestResult& result,
                     bool udp, const RasTimeouts& timeouts = RasTimeouts{},
                     const RasAttemptStarted& attemptStarted = {});
