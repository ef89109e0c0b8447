// Runs of the engine with fake probes, by name: the console binary of the
// tests (console_fake_main.cpp) runs one, and the window tests of this
// directory run the same one through the diagnosis view.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/production_run.h"

struct ConsoleScenario {
    std::string name;
    bool remoteAccess;  // started with --remote-access / the option command
    int status;         // exit status: 0 checks passed, 4 a verdict against, 3 none
};

// Every scenario, in a fixed order.
const std::vector<ConsoleScenario>& ConsoleScenarios();

// The thread procedure of that scenario: RunDiagnosis over its fakes. Also
// "long_wait", which is not among ConsoleScenarios(): a passing run that
// waits a minute in its delayed exchange.
DiagnosisRun ScenarioThreadProc(const std::string& name);
