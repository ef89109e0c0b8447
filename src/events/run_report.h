// What a run found, as one value: the engine builds it while the run goes
// and hands it over with RunEnded. The console's JSON and exit status, the
// support bundle and the window's controller read it; nothing takes the
// verdict back out of the lines shown.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "events/check_plan.h"
#include "platform/failure.h"
#include "platform/http_client.h"

// How a run ended: with a verdict in the box, or cut short (the window
// closes).
enum class RunEnd { kVerdict, kTerminated };

// The basic part's verdict. kError also for a basic part that began and
// reached no verdict.
enum class BasicVerdict { kCanIntroduce, kInstalled, kBlocked, kError };

// The remote-access part's verdict; kBlocked for a server or port that
// does not answer (TCP 443 included), kError also for a part that began
// and reached no verdict.
enum class RemoteAccessVerdict {
    kNotRun,
    kAvailable,
    kBlocked,
    kMappingVaries,
    kDelayedAnswerLost,
    kError,
};

// One stage row of the run's plan: what its check returned, written into
// the report where the check returns (the engine's probes, the remote-access
// steps), or the row marked skipped at the run's end.
struct StageReport {
    DiagnosisStage stage = DiagnosisStage::kInstalledService;
    int row = 1;
    // The plan's row the check ran (a row of CheckPlan()); none for the
    // remote-access check, whose exchanges reach many rows.
    const PlanRow* plan = nullptr;
    bool skipped = false;  // the run ended before it, or went another way
    // What it reached: the last target the check named, else the row's
    // fixed one; none when neither is known.
    std::optional<DiagnosisTarget> target;
    std::optional<int> result;            // none: skipped, or the check did not return
    Status failure;                       // why it did not pass, when a call failed
    std::string errorText;                // a failure's, else empty
    std::optional<long long> durationMs;  // none: skipped, or did not return
    // The proxy a request through the system's HTTP client took and what it
    // answered (the installed-service check, the web-order report).
    std::optional<HttpProxyUse> proxy;
};

// The row of `stage` row `row` as its check begins, or as it is skipped:
// `plan` (may be none) and the target that plan row reaches.
StageReport StageRow(DiagnosisStage stage, int row, const PlanRow* plan);
// `check` as its check returned `result`, begun at `since`.
void StageReturned(StageReport& check, int result, std::chrono::steady_clock::time_point since);

// A line the user saw: its text as shown and the string-table id it was made
// of, if any.
struct ShownLine {
    std::optional<unsigned> id;
    std::string text;
};

// The web-order report of an installed service's run.
struct WebOrderReport {
    bool accepted = false;
    std::string errorText;  // the failure's detail line when not accepted
};

// What the remote-access step found.
struct RemoteAccessReport {
    RemoteAccessVerdict verdict = RemoteAccessVerdict::kNotRun;
    int outcome = 0;                         // the test plan's outcome code
    int code = 0;                            // the verdict code: 0, 10 plus the outcome, or -1
    std::string detail;                      // the failure's detail line, empty on success
    std::optional<WebOrderReport> webOrder;  // only after an installed service
    // The local network of the interface the test went out of: read only
    // when the remote-access mode's test passed, else empty.
    std::string localNetwork;
    // The stage rows of the step's checks (the test, the web-order report),
    // as each returned; the engine moves them into the run's report.
    std::vector<StageReport> checks;
};

struct RunReport {
    bool remoteAccessMode = false;
    RunEnd end = RunEnd::kTerminated;
    std::optional<BasicVerdict> basic;  // none in remote-access mode
    RemoteAccessVerdict remoteAccess = RemoteAccessVerdict::kNotRun;
    // Every check made passed and the run reached its verdict.
    bool favourable = false;
    // The first check reached that did not pass, when not favourable.
    std::optional<StageReport> failedCheck;
    // The stage rows of the run's mode in their order, skipped ones in
    // their places.
    std::vector<StageReport> stages;
    // Every line shown, in order.
    std::vector<ShownLine> lines;
    // The remote-access step's own result, when it returned one.
    std::optional<RemoteAccessReport> remoteAccessResult;
    // The code of the internal error shown, if one was.
    std::optional<uint32_t> internalError;
};

// "can_introduce", "installed", "blocked", "error".
const char* BasicVerdictName(BasicVerdict verdict);
// "available", "blocked", "mapping_varies", "delayed_answer_lost", "error";
// null for kNotRun.
const char* RemoteAccessVerdictName(RemoteAccessVerdict verdict);
