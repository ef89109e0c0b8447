// The process from its entry point to its end: the command line, then the
// console's start-up sequence, or the window, which lives in a module of its
// own with Qt (shell/window_main.h). Nothing here links Qt, so a console
// run, --help, --version and --targets load no GUI library.
#pragma once

#include <string>
#include <vector>

#include "app/startup_sequence.h"  // the exit statuses
#include "window/window_main.h"

// What the command line asks for.
struct CommandLine {
    enum Action { kOpenWindow, kHelp, kVersion, kConsole, kTargets, kUsageError };
    Action action = kOpenWindow;
    std::string error;  // for kUsageError: what was wrong
    // For kConsole: the options that go with --console (json also with
    // --targets).
    bool remoteAccess = false;
    bool acceptTerms = false;
    bool json = false;
    std::string bundle;  // --bundle FILE: the support bundle's path
    bool force = false;  // --force: the bundle may replace an existing file
};

// Parses the arguments after the program name. No argument opens the
// window; --help (-h) and --version (-v) as usual; --console, with
// --remote-access, --accept-terms, --json and --bundle FILE [--force], runs
// one diagnosis on the terminal; --targets (with --json) lists what the
// checks reach. Anything else is a usage error.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// The texts printed for --help (standard output) and for a usage error
// (standard error), for a program called `program`.
std::string HelpText(const std::string& program);
std::string UsageText(const std::string& program);

// True when the environment names a display, or a Qt platform that needs
// none (QT_QPA_PLATFORM=offscreen, for example).
bool HasDisplay();

// The whole program; `window` opens the window (nullptr: the one the window
// module holds, loaded now). Returns the exit status: 0 after the window was closed,
// after a console run whose checks passed (or that found the service
// installed), or for --help, --version, --targets; 1 when start-up ended
// early (refused terms, another instance, a bundle path that is taken, a
// failure, no display); 2 for a usage error; 3 when a console run ended
// without a verdict; 4 when its verdict names something blocked or failed;
// 5 when standard output or the bundle could not be written.
int VemoCheckerMain(int argc, char* argv[], WindowMain window = nullptr);
