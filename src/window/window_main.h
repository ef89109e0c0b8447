// The window's whole life, from the display check to the end of Qt's event
// loop: the QApplication, the consent dialog, the main window. It and
// everything it uses (Qt Widgets and Gui, the X and font libraries, the
// form view) are built into the window module, vemochecker-window.so, which
// the program loads only when it opens a window (shell/window_loader.h).
#pragma once

// `program` names the program in messages on standard error; argc and argv
// are main()'s, for Qt. Returns the exit status.
using WindowMain = int (*)(const char* program, int argc, char* argv[]);

int RunWindow(const char* program, int argc, char* argv[]);

// The module's one exported symbol: RunWindow.
extern "C" int vemochecker_window_main(const char* program, int argc, char* argv[]);
