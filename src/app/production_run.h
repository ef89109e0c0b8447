// The program's own run: the engine bound to the real probes and the
// remote-access steps against the built-in servers. It sits above both
// diagnosis/ and remote_access/, so neither has to know the other.
#pragma once

#include "diagnosis/diagnosis_run.h"
#include "platform/deadline.h"
#include "platform/window.h"

// The real probes and remote-access steps, every wait bounded by `timeouts`.
DiagnosisProbes RealProbes(const Timeouts& timeouts);
// The real probes with the program's time-outs: what a run of the program
// uses.
const DiagnosisProbes& ProductionProbes();

// The thread procedure: one run against the built-in diagnosis web server,
// in the mode the front end set in the application state before starting it.
unsigned DiagnosisThreadProc(HWND view);
