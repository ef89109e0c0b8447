// Helpers shared by the remote-access tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "remote_access/ras_error.h"

// A known earlier failure, without a system error, so tests can tell what
// a call made and what it left alone.
RasError PresetRasError();
constexpr const char* PRESET_MESSAGE = "previous failure";

struct ExpectedRecord {
    std::string operation;
    std::string module;
    int code;
    std::string message;
};

// The failure holds exactly this, and its location names the line where it
// was made, in a source of that module.
::testing::AssertionResult RecordIs(const RasError& error, const ExpectedRecord& expected);
// The same for a call's result: a failure, and that one.
::testing::AssertionResult RecordIs(const RasStatus& error, const ExpectedRecord& expected);

// Every field the same.
bool SameRecord(const RasError& a, const RasError& b);
