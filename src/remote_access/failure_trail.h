// The remote-access check's failures are platform/failure.h's Failure,
// made with the module as site.unit ("aaa_client", "socket", "rascheck")
// and the failing call as operation (MakeFailure, or SocketFailure with
// FailureReader::kRemoteAccess for a socket or name call); the log shows
// them as platform/failure_text.h's detail line. A plan carries the last
// one along for the texts that quote it.
#pragma once

#include "platform/failure.h"

// The failures of one chain of calls (a test plan, or an exchange on its
// own), of which the last is kept: a receive time-out quotes its message,
// and a failure without a system error of its own carries its system
// error. Passing calls leave it alone.
class FailureTrail {
public:
    FailureTrail() = default;
    explicit FailureTrail(Failure before) : last_(std::move(before)) {}

    // The last failure; none before the first.
    const Status& last() const { return last_; }
    // Keeps `failure` as the last one, with the last one's system error
    // when it has none of its own, and returns it as kept.
    const Failure& Add(Failure failure);

private:
    Status last_;
};
