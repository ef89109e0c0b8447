/*
 * Loads the window's code from a shared library at run time and hands control to it.
 * RunWindowModule tries the paths from WindowModuleCandidates in order and returns the entry
 * function's status.
 */
#include "shell/window_loader.h"

#include <unistd.h>

#include <cstdio>

#include "app/startup_sequence.h"
#include "platform/shared_library.h"
#include "platform/version_info.h"
#include "shell/window_main.h"

// For "/opt/bin/prog" the directory is "/opt/bin"; a path without a slash gives the current
// directory.
std::vector<std::string> WindowModuleCandidates(const std::string& programPath) {
    const size_t slash = programPath.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : programPath.substr(0, slash);
    return {dir + "/" VEMO_WINDOW_MODULE_FILE,
            dir + "/" VEMO_WINDOW_MODULE_RELDIR "/" VEMO_WINDOW_MODULE_FILE};
}

int RunWindowModule(const std::string& program, int argc, char* argv[]) {
    const std::vector<std::string> candidates = WindowModuleCandidates(ProgramFile());
    for (const std::string& path : candidates) {
        // Only a missing file leads on to the next candidate; one that exists but does not load
        // ends the start.
        if (access(path.c_str(), F_OK) != 0) {
            continue;
        }
        // Never closed: Qt's threads and exit handlers live in the module
        // until the process ends.
        auto* module = new SharedLibrary(path.c_str());
        WindowMain entry = nullptr;
        if (!module->Resolve({SharedFunction("vemochecker_window_main", entry)})) {
            std::fprintf(stderr, "%s: cannot open the window: %s\n", program.c_str(),
                         module->error().c_str());
            delete module;
            return kExitStartFailed;
        }
        return entry(program.c_str(), argc, argv);
    }
    // Names the candidates by index, so the list must keep at least two.
    std::fprintf(stderr, "%s: cannot open the window: %s is not installed (looked for %s and %s)\n",
                 program.c_str(), VEMO_WINDOW_MODULE_FILE, candidates[0].c_str(),
                 candidates[1].c_str());
    return kExitStartFailed;
}
