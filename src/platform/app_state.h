// The process-wide state that the application object shares with the rest
// of the program (the current-application accessor). The Qt application
// object exposes this one instance; the engine and tests use it directly.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "log/log_file.h"

struct VemoCheckerState {
    VemoCheckerState();

    const std::string appName;     // string 57344: captions, log name, instance name
    std::string productVersion;    // set at start-up, shown in titles
    uint16_t languageId = 0x0400;  // language of every string-table look-up
    LogFile logFile;
    // Set by the view before a run starts, read once by the worker, reset by
    // the view after the run's completion message.
    std::atomic<bool> remoteAccessMode{false};
};

VemoCheckerState& AppState();
