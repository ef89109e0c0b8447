// The running program's file: the log's default name and the window
// module's directory are taken from it.
#pragma once

#include <string>

// As the kernel names it (/proc/self/exe); empty when that cannot be read.
std::string ProgramFile();
