// The log's own entries that no probe or remote-access step writes: the
// file's header, the end of a run and the end by a signal. OBSERVABLE:
// support reads these byte for byte; keep them as they are.
#pragma once

namespace log_text {

// The header a fresh log file starts with, one raw line each.
inline constexpr const char* kHeaderLines[] = {
    "#",
    "# This is vemochecker for vemo-box-mini log file",
    "#",
};

// The [info] entry at the end of a run, from either front end: the run
// reached its verdict, or it ended without one.
inline constexpr char kRunFinished[] = "Diagnosis thread is finished.\n";
inline constexpr char kRunTerminated[] = "Diagnosis thread is terminated.\n";

// The [info] entry a signal ends the program with: this, the signal's name
// ("SIGTERM") and ".\n".
inline constexpr char kInterruptedBySignal[] = "Interrupted by signal ";

}  // namespace log_text
