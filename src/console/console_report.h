// What a console run reports with --json: one object, built from the lines
// shown and the run's report, with the summary a script acts on.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "events/diagnosis_events.h"

// The version of the JSON report's layout, its "format" field. Fields are
// only ever added within one version.
constexpr int kReportFormat = 1;

struct ConsoleReport {
    struct Line {
        std::optional<unsigned> id;  // string-table id; none for other lines
        std::string text;            // without its line end
    };

    std::string version;
    bool remoteAccessMode = false;
    std::chrono::system_clock::time_point started;
    std::chrono::steady_clock::duration duration{};
    std::vector<Line> lines;
    RunReport run;          // what the run found, as RunEnded carried it
    bool finished = false;  // the run reached a verdict, else it was terminated
    std::string logFile;
    int exitStatus = 0;

    // The object, pretty-printed, ending with a line end. Bytes that are
    // not UTF-8 (a peer's text in an error) are replaced, never dropped.
    std::string ToJson() const;
};

// "2026-12-15T18:04:05.123+09:00": local time with its offset.
std::string Iso8601(std::chrono::system_clock::time_point time);
