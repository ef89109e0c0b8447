// Measuring how long a wait took, and the time-outs tests run with.
#pragma once

#include <chrono>

#include "platform/deadline.h"

using Clock = std::chrono::steady_clock;

inline double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The time-outs of tests whose peers answer: far shorter than the
// program's, so that a wait nobody meant costs seconds, not a minute, and
// long enough for a loaded machine (sanitizers) never to hit them. A test
// of a time-out sets the one it tests to a fraction of a second. The
// connection attempt keeps the system's own time-out, as in production.
inline Timeouts TestTimeouts() {
    using std::chrono::seconds;
    return Timeouts{
        .connect = Milliseconds::zero(),
        .send = seconds(5),
        .receive = seconds(5),
        .response = seconds(8),
        .tlsWait = seconds(5),
        .tlsExchange = seconds(8),
        .installedService = {.connect = seconds(5), .total = seconds(8)},
        .webOrder = {.connect = seconds(5), .total = seconds(8)},
        .remoteAccess = {.exchange = seconds(1), .delayed = seconds(2)},
    };
}

// TestTimeouts with one wait set to `value`: the wait a test of a time-out
// tests.
inline Timeouts TestTimeoutsWith(Milliseconds Timeouts::*wait, Milliseconds value) {
    Timeouts timeouts = TestTimeouts();
    timeouts.*wait = value;
    return timeouts;
}
