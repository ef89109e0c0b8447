// What a network administrator must let through for the checks: every
// target of every probe and exchange, made from the same tables and
// constants the probes use. Needs no display, no consent, no log file and
// no network.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "events/diagnosis_events.h"

struct CheckTarget {
    std::string purpose;              // what the traffic is for, in English
    std::string protocol;             // "dns", "tcp" or "udp"
    std::optional<std::string> host;  // none: learned during the run
    int port = 0;
    bool viaProxy = false;      // sent through the system's proxy when one is set
    bool basic = false;         // made by a basic run
    bool remoteAccess = false;  // made by a run of --remote-access
    // The stage that reaches it, and its row there (from 1; for the names,
    // their order); the remote-access exchanges have row 0, their peer is
    // told during the run.
    DiagnosisStage stage = DiagnosisStage::kRemoteAccess;
    int row = 0;
};

// In the order in which a run meets them.
std::vector<CheckTarget> CheckTargets();

// The target of `row` of `stage` (for the names, the first): none for the
// remote-access stage, whose peers change with its exchanges.
std::optional<CheckTarget> StageTarget(DiagnosisStage stage, int row);

// One target a line, in aligned columns: purpose, protocol, host, port,
// notes. Ends with a line end.
std::string TargetsText(const std::vector<CheckTarget>& targets);
// One JSON object {"targets": [...]}, pretty-printed, ending with a line end.
std::string TargetsJson(const std::vector<CheckTarget>& targets);
