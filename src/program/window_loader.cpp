#include "program/window_loader.h"

#include <unistd.h>

#include <cstdio>
#include <vector>

#include "app/startup_sequence.h"
#include "platform/shared_library.h"
#include "platform/version_info.h"
#include "window/window_main.h"

namespace {

// Where the module is looked for, in order, for the program at
// `programPath`: the program's own directory (a build tree), then the
// installed location relative to it.
std::vector<std::string> WindowModuleCandidates(const std::string& programPath) {
    const size_t slash = programPath.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : programPath.substr(0, slash);
    return {dir + "/" VEMO_WINDOW_MODULE_FILE,
            dir + "/" VEMO_WINDOW_MODULE_RELDIR "/" VEMO_WINDOW_MODULE_FILE};
}

}  // namespace

int RunWindowModule(const std::string& program, int argc, char* argv[]) {
    const std::vector<std::string> candidates = WindowModuleCandidates(ProgramFile());
    for (const std::string& path : candidates) {
        if (access(path.c_str(), F_OK) != 0) {
            continue;
        }
        SharedLibrary module(path.c_str());
        WindowMain entry = nullptr;
        if (!module.Resolve({SharedFunction("vemochecker_window_main", entry)})) {
            std::fprintf(stderr, "%s: cannot open the window: %s\n", program.c_str(),
                         module.error().c_str());
            return kExitStartFailed;
        }
        // Qt's threads and exit handlers live in the module until the
        // process ends.
        module.KeepOpen();
        return entry(program.c_str(), argc, argv);
    }
    std::fprintf(stderr, "%s: cannot open the window: %s is not installed (looked for %s and %s)\n",
                 program.c_str(), VEMO_WINDOW_MODULE_FILE, candidates[0].c_str(),
                 candidates[1].c_str());
    return kExitStartFailed;
}
