// The program's own run: the engine bound to the real probes and the
// remote-access steps against the built-in servers. It sits above both
// diagnosis/ and remote_access/, so neither has to know the other.
#pragma once

#include <functional>

#include "diagnosis/diagnosis_run.h"
#include "platform/deadline.h"

// The real probes and remote-access steps, every wait bounded by `timeouts`.
DiagnosisProbes RealProbes(const Timeouts& timeouts);
// The real probes with the program's time-outs: what a run of the program
// uses.
const DiagnosisProbes& ProductionProbes();

// What a front end's worker thread runs: one whole run in the given mode,
// every event to `events`. RunProductionDiagnosis unless a test puts in
// fake probes.
using DiagnosisRun = std::function<void(DiagnosisEvents& events, bool remoteAccessMode)>;

// One run of the check plan's built-in targets with the real probes.
void RunProductionDiagnosis(DiagnosisEvents& events, bool remoteAccessMode);
