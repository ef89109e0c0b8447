// Helpers shared by the remote-access tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "remote_access/failure_trail.h"

// A known earlier failure, without a system error, so tests can tell what
// a call made and what it left alone.
Failure PresetFailure();
constexpr const char* PRESET_MESSAGE = "previous failure";

// A failure as the log shows it: its code, the operation and module of its
// location, and its message with the system text.
struct ExpectedRecord {
    std::string operation;
    std::string module;
    int code;
    std::string message;
};

// The failure shows exactly this, and its location names the line where it
// was made, in a source of that module.
::testing::AssertionResult RecordIs(const Failure& failure, const ExpectedRecord& expected);
// The same for a call's result: a failure, and that one.
::testing::AssertionResult RecordIs(const Status& failure, const ExpectedRecord& expected);
