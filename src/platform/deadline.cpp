/*
 * Turns an optional point on the steady clock into the time a wait may still take, and holds the
 * production time-outs; an empty point means no limit and is tested before any arithmetic.
 */
#include "platform/deadline.h"

#include <algorithm>
#include <climits>

Milliseconds Deadline::Remaining() const {
    if (!at_) {
        return Milliseconds::max();
    }
    // With 0.2 ms left this gives 1 ms; a deadline already passed gives zero or less, which the
    // next line raises to zero.
    const auto left = std::chrono::ceil<Milliseconds>(*at_ - Clock::now());
    return std::max(left, Milliseconds::zero());
}

int Deadline::PollMilliseconds() const {
    if (!at_) {
        return -1;
    }
    // Clamped before narrowing: 30 days is 2,592,000,000 ms, more than an int holds, and becomes
    // INT_MAX.
    return static_cast<int>(std::min<Milliseconds::rep>(Remaining().count(), INT_MAX));
}

Deadline Deadline::EarlierOf(const Deadline& other) const {
    if (!at_) {
        return other;
    }
    if (!other.at_) {
        return *this;
    }
    return Deadline(std::min(*at_, *other.at_));
}

const Timeouts& ProductionTimeouts() {
    using std::chrono::seconds;
    static constexpr Timeouts kProduction{
        .connect = Milliseconds::zero(),  // the system's connection time-out
        .send = seconds(10),
        .receive = seconds(10),
        .response = seconds(30),
        .tlsWait = seconds(10),
        .tlsExchange = seconds(30),
        .installedService = {.connect = seconds(10), .total = seconds(30)},
        .webOrder = {.connect = seconds(10), .total = seconds(30)},
        .remoteAccess = {.exchange = seconds(5), .delayed = seconds(30)},
    };
    return kProduction;
}
