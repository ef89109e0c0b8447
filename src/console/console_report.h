// What a console run reports with --json: one object, built from the run's
// lines and the other events of the run, and the summary a script acts on
// (also the run's exit status).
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
    struct Stage {
        DiagnosisStage kind = DiagnosisStage::kInstalledService;
        int row = 1;
        std::optional<int> result;  // none: the probe did not return
        std::string errorText;
        // What the probe reached last (the name or exchange told during the
        // stage); none: the stage's fixed target.
        std::optional<DiagnosisTarget> target;
        std::optional<long long> durationMs;  // none: the probe did not return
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
    // The run in a few words: the basic verdict ("can_introduce",
    // "installed", "blocked", "error"; none in remote-access mode), the
    // remote-access one ("available", "blocked", "mapping_varies",
    // "delayed_answer_lost", "error"; none when it did not run), whether
    // every check made passed, and the stage that failed first.
    struct Summary {
        std::optional<std::string> basic;
        std::optional<std::string> remoteAccess;
        bool favourable = false;
        std::optional<Stage> failedCheck;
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

    // From the lines' string-table ids, through one table of verdicts.
    Summary Summarize() const;

    // The object, pretty-printed, ending with a line end. Bytes that are
    // not UTF-8 (a peer's text in an error) are replaced, never dropped.
    std::string ToJson() const;
};

// The target of a stage as the report gives it: the one told during the
// run, else the stage row's fixed one; none when neither is known.
std::optional<DiagnosisTarget> TargetOf(const ConsoleReport::Stage& stage);

// "2026-12-15T18:04:05.123+09:00": local time with its offset.
std::string Iso8601(std::chrono::system_clock::time_point time);
