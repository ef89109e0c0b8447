// What is shown of a Failure (platform/failure.h), made in one place: the
// text of the log and the box with its "(unit:line)" location, and the
// remote-access check's detail line. Both are pure: the same failure gives
// the same bytes wherever it is shown. OBSERVABLE: every form below is
// written to the log byte for byte.
#pragma once

#include <cstddef>
#include <string>

#include "platform/failure.h"

// The log's and the box's text: "message (unit:line)\n"; without a
// message, the short text of its socket error number, the location,
// "[Error Detail]\n", the long text and "\n" (empty texts for a number
// outside the table); a failure without a unit (a library's own text)
// shows its message alone.
std::string FailureText(const Failure& failure);

// The detail line's parts: the failure's location, "%s at %s line %u" with
// operation, unit and line, at most 255 bytes ...
constexpr size_t kDetailLocationSize = 256;  // with its NUL
std::string FailureLocation(const Failure& failure);
// ... its message (at most 2046 bytes), then " :" and the system text of
// its system error when it has one; at most 2047 bytes in all ...
constexpr size_t kDetailMessageSize = 2048;  // with its NUL
std::string FailureMessage(const Failure& failure);
// ... and the line: "0x%02X: %s: %s" with the failure's code (its kind's
// value), location and message, cut to 1023 bytes; "0x00: : " when nothing
// failed.
std::string FailureDetailLine(const Status& failure);
