// The program as the console tests run it: the real entry point, with the
// run's probes replaced by the fakes of scenario VEMO_TEST_SCENARIO
// (console_scenarios.cpp). Start-up, consent, log file and the console's
// output are the program's own. Built only here.
#include <cstdlib>
#include <string>

#include "console/console_app.h"
#include "console_scenarios.h"
#include "program/startup.h"

int main(int argc, char* argv[]) {
    const char* scenario = std::getenv("VEMO_TEST_SCENARIO");
    SetConsoleThreadProc(ScenarioThreadProc(scenario != nullptr ? scenario : "pass"));
    return VemoCheckerMain(argc, argv);
}
