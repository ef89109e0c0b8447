// The program as users start it (VemoCheckerMain), with the start-up probe
// linked in: the consent dialog is agreed to at once and the main window
// closes once painted.
#include "shell/startup.h"

int main(int argc, char* argv[]) {
    return VemoCheckerMain(argc, argv);
}
