// The process-wide state of the program as an application: its name and
// version. The engine below never reads it (the run takes its mode as a
// parameter, the log is handed down from start-up).
#pragma once

#include <string>

struct VemoCheckerState {
    VemoCheckerState();

    const std::string appName;   // IDS_APP_NAME: captions, log name, instance name
    std::string productVersion;  // set at start-up, shown in titles
};

VemoCheckerState& AppState();
