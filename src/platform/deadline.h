// Waits of the network code: one deadline type, and the one set of time-outs
// that a run hands down to every wait it makes. Nothing else decides how
// long a wait may take or works out the time left.
#pragma once

#include <chrono>
#include <optional>

using Milliseconds = std::chrono::milliseconds;

// A point on the monotonic clock by which a wait must have ended, or none
// (the wait is bounded by something else, or by nothing).
class Deadline {
public:
    using Clock = std::chrono::steady_clock;

    // No limit.
    Deadline() = default;
    static Deadline Never() { return Deadline(); }
    // `within` from now; zero or less is expired at once.
    static Deadline In(Milliseconds within) { return Deadline(Clock::now() + within); }

    bool IsNever() const { return !at_; }
    bool Expired() const { return at_ && Clock::now() >= *at_; }
    // What is left, rounded up to whole milliseconds (so a wait of that
    // length never ends before the deadline), 0 once expired. Never():
    // the largest value.
    Milliseconds Remaining() const;
    // Remaining() for poll(): -1 for no limit, at most INT_MAX.
    int PollMilliseconds() const;
    // The earlier of the two: a wait bounded by both.
    Deadline EarlierOf(const Deadline& other) const;

private:
    explicit Deadline(Clock::time_point at) : at_(at) {}
    std::optional<Clock::time_point> at_;
};

// The time-outs of an HTTP request through the system's HTTP client.
struct HttpTimeouts {
    Milliseconds connect;  // the TCP connection (and a proxy's)
    Milliseconds total;    // the whole request, answer header included
};

// The time-outs of one remote-access exchange. A wait of an exchange is
// whole seconds; the values here are whole seconds too.
struct ExchangeTimeouts {
    Milliseconds exchange;  // each wait of an ordinary exchange
    Milliseconds delayed;   // each wait when the server holds a "Delay" answer back
};

// Every wait of a diagnosis run. Production passes ProductionTimeouts();
// tests pass short ones, so that a silent peer costs them milliseconds.
struct Timeouts {
    // A socket probe's connection attempt; zero: no limit of our own, the
    // system's connection time-out ends it.
    Milliseconds connect;
    // Each wait of the socket layer for room to send, and for data.
    Milliseconds send;
    Milliseconds receive;
    // A server's whole HTTP answer: each wait alone is bounded, but a server
    // that trickles its bytes in time for every wait would hold the probe
    // without end.
    Milliseconds response;
    // Each wait of the TLS exchange of the HTTPS probe, and the whole
    // exchange (handshake, request and answer).
    Milliseconds tlsWait;
    Milliseconds tlsExchange;
    // The system's HTTP client: the installed-service check and the
    // web-order report.
    HttpTimeouts installedService;
    HttpTimeouts webOrder;
    // The remote-access exchanges.
    ExchangeTimeouts remoteAccess;
};

// The program's own values.
const Timeouts& ProductionTimeouts();
