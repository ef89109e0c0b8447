// What a console run reports with --json: one object, built from the run's
// report (its lines, stages, verdicts and the proxies its requests took)
// and the program's own facts (version, start, log file, exit status), with
// the summary a script acts on.
#pragma once

#include <chrono>
#include <string>

#include "events/run_report.h"

// The version of the JSON report's layout, its "format" field. Fields are
// only ever added within one version.
constexpr int kReportFormat = 1;

struct ConsoleReport {
    std::string version;
    std::chrono::system_clock::time_point started;
    std::chrono::steady_clock::duration duration{};
    RunReport run;  // what the run found, as RunEnded carried it
    std::string logFile;
    int exitStatus = 0;

    // The object, pretty-printed, ending with a line end. Bytes that are
    // not UTF-8 (a peer's text in an error) are replaced, never dropped.
    std::string ToJson() const;
};

// "2026-12-15T18:04:05.123+09:00": local time with its offset.
std::string Iso8601(std::chrono::system_clock::time_point time);
