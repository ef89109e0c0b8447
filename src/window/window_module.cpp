// The window module's entry point (vemochecker-window.so): the one symbol
// it exports (window_module.map), looked up by the program when it opens a
// window.
#include "window/window_main.h"

extern "C" int vemochecker_window_main(const char* program, int argc, char* argv[]) {
    return RunWindow(program, argc, argv);
}
