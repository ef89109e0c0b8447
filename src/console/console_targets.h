// What a network administrator must let through for the checks: the rows
// of the check plan (events/check_plan.h), printed. Needs no display, no
// consent, no log file and no network.
#pragma once

#include <span>
#include <string>

#include "events/check_plan.h"

// One row a line, in aligned columns: purpose, protocol, host, port,
// notes. Ends with a line end.
std::string TargetsText(std::span<const PlanRow> rows);
// One JSON object {"targets": [...]}, pretty-printed, ending with a line end.
std::string TargetsJson(std::span<const PlanRow> rows);
