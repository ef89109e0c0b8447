// Waiting for a program's file (its log, for example) to reach a step.
// Header-only, for the tests that start the program as a process.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "support/temp_dir.h"

// Waits up to `limit` until the file at `path` holds `text`; false on
// time-out.
inline bool AwaitFileContains(const std::string& path, const std::string& text,
                              std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (ReadFileBytes(path).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
