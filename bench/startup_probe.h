// The start-up probe linked into both measured programs: it notes when the
// first top-level window and the main window (the first top-level window
// that is not a dialog) have been painted, agrees to a dialog at once, and
// closes the main window as soon as it has been painted. Only benchmark
// programs link it.
//
// The stamps go to standard output as "first_shown <ns>" and
// "main_shown <ns> <width>x<height>", in CLOCK_MONOTONIC nanoseconds, so the
// harness subtracts the moment it started the process.
#pragma once
