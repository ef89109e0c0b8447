// The program's entry point.
#include "program/startup.h"

int main(int argc, char* argv[]) {
    return VemoCheckerMain(argc, argv);
}
