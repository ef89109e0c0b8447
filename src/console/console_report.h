// What a console run reports with --json: one object, built from the run's
// lines and the other events of the run.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

struct ConsoleReport {
    struct Line {
        std::optional<unsigned> id;  // string-table id; none for other lines
        std::string text;            // without its line end
    };
    struct Stage {
        std::string name;
        int row = 1;
        std::optional<int> result;  // none: the probe did not return
        std::string errorText;
    };
    struct RemoteAccess {
        int outcome = 0;
        int verdict = 0;
        std::string detail;
    };
    struct WebOrder {
        bool accepted = false;
        std::string errorText;
    };

    std::string version;
    bool remoteAccessMode = false;
    std::chrono::system_clock::time_point started;
    std::chrono::steady_clock::duration duration{};
    std::vector<Line> lines;
    std::vector<Stage> stages;
    std::optional<RemoteAccess> remoteAccess;
    std::optional<WebOrder> webOrder;
    bool finished = false;  // the run reached a verdict, else it was terminated
    std::string logFile;
    int exitStatus = 0;

    // The object, pretty-printed, ending with a line end. Bytes that are
    // not UTF-8 (a peer's text in an error) are replaced, never dropped.
    std::string ToJson() const;
};

// "2026-12-15T18:04:05.123+09:00": local time with its offset.
std::string Iso8601(std::chrono::system_clock::time_point time);
