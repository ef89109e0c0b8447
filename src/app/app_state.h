// The process-wide state of the program as an application: its name and
// version and the mode of the next run. The
// front ends set it; the engine below never reads it (the run takes its
// mode as a parameter, the log is log/'s own ProcessLog()).
#pragma once

#include <atomic>
#include <string>

struct VemoCheckerState {
    VemoCheckerState();

    const std::string appName;   // string 57344: captions, log name, instance name
    std::string productVersion;  // set at start-up, shown in titles
    // Set by the front end before a run starts, read once by the worker's
    // procedure (DiagnosisThreadProc), reset after the run's completion.
    std::atomic<bool> remoteAccessMode{false};
};

VemoCheckerState& AppState();
