// The remote-access check's failures: platform/failure.h's Failure, made
// with the module as site.unit ("aaa_client", "socket", "rascheck") and the
// failing call as operation; a plan carries the last one along (RasTrail)
// for the texts that quote it. The log's forms of a failure (its code,
// "%s at %s line %u", the message with the system text) are made from it
// here, at the edge, by RasFailureCode, RasLocation, RasMessage and
// RasDetailLine.
#pragma once

#include <string>

#include "platform/failure.h"

constexpr unsigned RAS_LOCATION_SIZE = 256;  // the location's bytes, with its NUL
constexpr unsigned RAS_MESSAGE_SIZE = 2048;  // the message's bytes, with its NUL

// A failure of the check, made at `site` (FailureSite::Here(module) at the
// making call, so that its line is that call's). `message` is the text
// without the system's; `systemError` the errno value the failing call
// left, taken right after it, or 0 for a failure no system call caused,
// which then carries the system error of the one before it on a trail;
// `socketError` the socket error number of a failed socket or name call.
Failure RasFailure(FailureSite site, FailureKind kind, const char* operation, std::string message,
                   int systemError = 0, int socketError = 0);

// The kind of a failed socket or name call from its socket error number
// (platform/socket_error.h): kNetwork for the errors that mean the network
// is in the way, kSystem for every other value.
FailureKind RasSocketFailureKind(int socketError);

// The code the log prints for a failure's kind as two hexadecimal digits:
// 1 protocol, 2 network, 3 time-out, 255 anything else.
int RasFailureCode(FailureKind kind);
// "%s at %s line %u" with operation, module and line, at most 255 bytes.
std::string RasLocation(const Failure& failure);
// The message (at most 2046 bytes), then " :" and the system text of its
// system error when it has one; at most 2047 bytes in all.
std::string RasMessage(const Failure& failure);
// "0x%02X: %s: %s" with the code, location and message, cut to 1023 bytes;
// "0x00: : " when nothing failed.
std::string RasDetailLine(const Status& failure);

// The failures of one chain of calls (a test plan, or an exchange on its
// own), of which the last is kept: a receive time-out quotes its message,
// and a failure without a system error of its own carries its system
// error. Passing calls leave it alone.
class RasTrail {
public:
    RasTrail() = default;
    explicit RasTrail(Failure before) : last_(std::move(before)) {}

    // The last failure; none before the first.
    const Status& last() const { return last_; }
    // Keeps `failure` as the last one, with the last one's system error
    // when it has none of its own, and returns it as kept.
    const Failure& Add(Failure failure);

private:
    Status last_;
};
