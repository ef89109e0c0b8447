// Finding and loading the window module, which holds the window's code and
// links Qt's GUI libraries: next to the program in a build tree, in the
// program's private library directory once installed.
#pragma once

#include <string>

// Loads the module and runs its window. When it cannot be loaded (missing,
// or a library it needs is missing), says so in one line on standard error
// for `program` and returns kExitStartFailed: the console, --help and
// --version keep working without it.
int RunWindowModule(const std::string& program, int argc, char* argv[]);
