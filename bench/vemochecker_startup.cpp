// The program as users start it (VemoCheckerMain). The window module built
// beside it for the benchmark has the start-up probe linked in: the consent
// dialog is agreed to at once and the main window closes once painted.
#include "program/startup.h"

int main(int argc, char* argv[]) {
    return VemoCheckerMain(argc, argv);
}
