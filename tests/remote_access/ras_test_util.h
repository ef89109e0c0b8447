// Helpers shared by the remote-access tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "remote_access/ras_error.h"

// Clears errno and records a known earlier failure, so tests can tell what
// a call recorded and what it left alone.
void PresetRasError();
constexpr const char* PRESET_MESSAGE = "previous failure";

struct ExpectedRecord {
    std::string operation;
    std::string module;
    int code;
    std::string message;
};

// The thread's record holds exactly this, and its location names the line
// where the record was made, in a source of that module.
::testing::AssertionResult RecordIs(const ExpectedRecord& expected);

// The thread's record, copied.
RasError RecordCopy();
// Every field the same.
bool SameRecord(const RasError& a, const RasError& b);
