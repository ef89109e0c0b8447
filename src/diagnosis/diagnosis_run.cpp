#include "diagnosis/diagnosis_run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

#include "log/log_file.h"
#include "platform/error.h"
#include "platform/resource_text.h"

namespace {

enum class Answer { kGoOn, kFinish, kTerminate };

std::string Numbered(const char* format, int n) {
    char buf[256];
    std::snprintf(buf, sizeof buf, format, n);
    return buf;
}

StageReport StageRow(DiagnosisStage stage, int row) {
    StageReport report;
    report.stage = stage;
    report.row = row;
    return report;
}

// Records each stage row the run reaches: what it reached, what it
// answered and how long it took. Subscribes to the run's own events, ahead
// of the front end's.
class StageRecorder : public DiagnosisEvents {
public:
    void StageStarted(DiagnosisStage stage, int row) override {
        stages_.push_back(StageRow(stage, row));
        since_ = std::chrono::steady_clock::now();
    }
    void TargetChosen(const DiagnosisTarget& target) override {
        if (!stages_.empty() && !stages_.back().result) {
            stages_.back().target = target;
        }
    }
    void StageEnded(DiagnosisStage stage, int row, int result,
                    const std::string& errorText) override {
        const auto now = std::chrono::steady_clock::now();
        if (stages_.empty() || stages_.back().stage != stage || stages_.back().row != row) {
            stages_.push_back(StageRow(stage, row));
            since_ = now;
        }
        StageReport& ended = stages_.back();
        ended.result = result;
        ended.errorText = errorText;
        ended.durationMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(now - since_).count();
    }

    const std::vector<StageReport>& stages() const { return stages_; }

private:
    std::vector<StageReport> stages_;
    std::chrono::steady_clock::time_point since_;
};

// Whether a stage's check did not pass. The installed-appliance check has
// no failure: either answer leads on.
bool Failed(const StageReport& stage) {
    if (!stage.result) {
        return true;
    }
    switch (stage.stage) {
        case DiagnosisStage::kInstalledService:
            return false;
        case DiagnosisStage::kWebOrder:
            return *stage.result == 0;
        default:
            return *stage.result != 0;
    }
}

// How a listed probe result ends a stage.
enum class Ending {
    kNameFailed,        // the verdict first, then the error text
    kConnectionFailed,  // the failure line and the error text, the verdict last
    kDiagnosisError,    // result 255: the error text shown under the verdict
};
struct Listed {
    std::vector<ProbeOutcome> results;
    Ending ending;
    unsigned verdict;  // of a failed connection; 0: the row's own
};

// One basic stage: its log lines ("%d" is the row) and the results it
// lists; any other failure terminates the run.
struct StageSteps {
    DiagnosisStage stage;
    const char* started;
    const char* passed;
    const char* failed;
    std::vector<Listed> listed;
};

using pr = ProbeOutcome;
const StageSteps kStageSteps[] = {
    {DiagnosisStage::kNameResolution,
     "Diagnosing address resolution of external domain name...",
     "Diagnosing address resolution of external domain name succeeded.",
     "",
     {{{pr::kNoAddressRecord, pr::kNotResolved}, Ending::kNameFailed, 0}}},
    {DiagnosisStage::kHttp,
     "Diagnosing direct HTTP connection(%d)...",
     "Diagnosing direct HTTP connection(%d) was suceeded.",
     "Diagnosing direct HTTP connection(%d) was failed.",
     {{{pr::kNoAddressRecord, pr::kNotResolved}, Ending::kNameFailed, 0},
      {{pr::kTimeout, pr::kAborted, pr::kUnreachable, pr::kReset, pr::kNoData},
       Ending::kConnectionFailed,
       IDS_NO_INTERNET},
      {{pr::kRefused}, Ending::kConnectionFailed, IDS_HTTP_REFUSED},
      {{pr::kOtherError}, Ending::kDiagnosisError, 0}}},
    {DiagnosisStage::kHttps,
     "Diagnosing direct HTTPS connection(%d)...",
     "Diagnosing direct HTTPS connection(%d) was suceeded.",
     "Diagnosing direct HTTPS connection(%d) was failed.",
     {{{pr::kTimeout, pr::kAborted, pr::kTlsHandshake, pr::kTlsWrite, pr::kTlsRead},
       Ending::kConnectionFailed,
       IDS_NO_INTERNET},
      {{pr::kOtherError}, Ending::kDiagnosisError, 0}}},
    {DiagnosisStage::kServicePort,
     "Diagnosing TCP connection to the NOC port(%d)...",
     "Diagnosing TCP connection to the NOC port(%d) was succeeded.",
     "Diagnosing direct TCP connection to the NOC port(%d) was failed.",
     {{{pr::kTimeout, pr::kAborted}, Ending::kConnectionFailed, 0},
      {{pr::kOtherError}, Ending::kDiagnosisError, 0}}},
};

// The verdict of a blocked service port, by its row.
constexpr unsigned kPortBlocked[] = {IDS_PORT_2703_BLOCKED, IDS_PORT_5002_BLOCKED};

const Listed* FindListed(const StageSteps& steps, ProbeOutcome result) {
    for (const Listed& listed : steps.listed) {
        if (std::find(listed.results.begin(), listed.results.end(), result) !=
            listed.results.end()) {
            return &listed;
        }
    }
    return nullptr;
}

// One run: its probes, its sink (the recorder ahead of the caller's) and
// the report it builds.
class Run {
public:
    Run(DiagnosisEvents& events, const DiagnosisProbes& probes, bool remoteAccessMode)
        : events_{&recorder_, &events}, probes_(probes) {
        report_.remoteAccessMode = remoteAccessMode;
    }

    // True when the run reached a verdict (finish), false to terminate.
    bool Go() {
        if (report_.remoteAccessMode) {
            RemoteAccessHeading();
            Entry(LOG_INFO, "Diagnosing option services...");
            return RemoteAccess(probes_.diagnoseRemoteAccessOption(events_));
        }

        Text(IDS_HEADING_BASIC);

        Entry(LOG_INFO, "Diagnosing vemo/entry installation...");
        events_.StageStarted(DiagnosisStage::kInstalledService, 1);
        installed_ = probes_.checkInstalledService(events_);
        events_.StageEnded(DiagnosisStage::kInstalledService, 1, installed_ ? 1 : 0, "");
        if (installed_) {
            return FavourableEnding(IDS_ALREADY_INSTALLED, BasicVerdict::kInstalled);
        }
        Entry(LOG_INFO, "Diagnosing vemo/entry installation succeeded (vemo/entry not found).");

        for (const StageSteps& steps : kStageSteps) {
            const Answer answer = Stage(steps);
            if (answer != Answer::kGoOn) {
                return answer == Answer::kFinish;
            }
        }
        return FavourableEnding(IDS_CAN_INTRODUCE, BasicVerdict::kCanIntroduce);
    }

    void InternalError(const InternalErrorCause& cause) {
        report_.internalError = cause.code();
        events_.InternalError(cause);
    }

    void End(RunEnd end) {
        Complete(end);
        events_.RunEnded(report_);
    }

private:
    // A log entry of the run, through its own sink.
    void Entry(int kind, const std::string& text) { LogLine(events_, kind, text); }

    // A user-facing line of string-table text `id`.
    void Text(unsigned id) { events_.LineShown(LoadResourceText(id), id); }

    // A basic verdict: it counts from the moment it is shown.
    void BasicVerdictShown(unsigned id, BasicVerdict verdict) {
        const std::string text = LoadResourceText(id);
        report_.basic = verdict;
        events_.LineShown(text, id);
    }

    void RemoteAccessHeading() {
        const std::string text = LoadResourceText(IDS_HEADING_OPTION);
        remoteAccessBegun_ = true;
        events_.LineShown(text, IDS_HEADING_OPTION);
    }

    // The probe of one row of a stage, with the sink told before and after.
    // None when the probe ended in an internal error of its own failure,
    // which is shown here as the catch-all would show it.
    std::optional<ProbeResult> Probe(DiagnosisStage stage, const PlanRow& row) {
        const std::string port = std::to_string(row.port);
        events_.StageStarted(stage, row.row);
        ProbeResult result;
        switch (stage) {
            case DiagnosisStage::kNameResolution:
                result = probes_.checkNameResolution(events_);
                break;
            case DiagnosisStage::kHttp:
                result =
                    probes_.connectHttp(row.host.c_str(), port.c_str(), row.path.c_str(), events_);
                break;
            case DiagnosisStage::kHttps:
                result =
                    probes_.connectHttps(row.host.c_str(), port.c_str(), row.path.c_str(), events_);
                break;
            default:
                result = probes_.connectTcp(row.host.c_str(), port.c_str(), events_);
                break;
        }
        if (result.outcome == ProbeOutcome::kUnexpected && result.failure) {
            InternalError(*result.failure);
            return std::nullopt;
        }
        // The run's error text speaks only of a failure.
        events_.StageEnded(stage, row.row, static_cast<int>(result.outcome),
                           result.passed() ? std::string() : result.errorText);
        return result;
    }

    Answer Stage(const StageSteps& steps) {
        std::vector<PlanRow> rows = PlanRows(steps.stage);
        if (steps.stage == DiagnosisStage::kNameResolution) {
            rows.resize(1);  // one probe looks up every name
        }
        for (const PlanRow& row : rows) {
            const int n = row.row;
            Entry(LOG_INFO, Numbered(steps.started, n));
            const std::optional<ProbeResult> result = Probe(steps.stage, row);
            if (!result) {
                return Answer::kTerminate;
            }
            if (result->passed()) {
                Entry(LOG_INFO, Numbered(steps.passed, n));
                continue;
            }
            const Listed* listed = FindListed(steps, result->outcome);
            if (listed == nullptr) {
                return Answer::kTerminate;
            }
            const std::string& errorText = result->errorText;
            switch (listed->ending) {
                case Ending::kNameFailed:
                    BasicVerdictShown(IDS_DNS_FAILED, BasicVerdict::kBlocked);
                    Entry(LOG_ERROR, errorText);
                    break;
                case Ending::kConnectionFailed: {
                    Entry(LOG_ERROR, Numbered(steps.failed, n));
                    Entry(LOG_ERROR, errorText);
                    const unsigned verdict =
                        listed->verdict != 0
                            ? listed->verdict
                            : kPortBlocked[static_cast<size_t>(n - 1) % std::size(kPortBlocked)];
                    BasicVerdictShown(verdict, BasicVerdict::kBlocked);
                    break;
                }
                case Ending::kDiagnosisError:
                    BasicVerdictShown(IDS_DIAG_ERROR, BasicVerdict::kError);
                    events_.LineShown(errorText, std::nullopt);
                    break;
            }
            return Answer::kFinish;
        }
        return Answer::kGoOn;
    }

    // A favourable basic verdict, then the remote-access part.
    bool FavourableEnding(unsigned id, BasicVerdict verdict) {
        BasicVerdictShown(id, verdict);
        events_.LineShown("", std::nullopt);
        RemoteAccessHeading();
        return RemoteAccess(probes_.diagnoseRemoteAccess(events_, installed_));
    }

    bool RemoteAccess(RemoteAccessReport result) {
        report_.remoteAccess = result.verdict;
        report_.remoteAccessResult = std::move(result);
        return report_.remoteAccess != RemoteAccessVerdict::kError;
    }

    // The report's summary and the stage rows not reached, in their places.
    void Complete(RunEnd end) {
        report_.end = end;
        // A part that began and has no verdict ended in an error.
        if (!report_.remoteAccessMode && !report_.basic) {
            report_.basic = BasicVerdict::kError;
        }
        if (remoteAccessBegun_ && report_.remoteAccess == RemoteAccessVerdict::kNotRun) {
            report_.remoteAccess = RemoteAccessVerdict::kError;
        }
        const std::optional<WebOrderReport> webOrder =
            report_.remoteAccessResult ? report_.remoteAccessResult->webOrder : std::nullopt;
        // A passing test whose report web order refused says so in the box.
        const bool webOrderRefused = webOrder && !webOrder->accepted &&
                                     report_.remoteAccess == RemoteAccessVerdict::kAvailable;
        const bool basicFavourable = !report_.basic ||
                                     report_.basic == BasicVerdict::kCanIntroduce ||
                                     report_.basic == BasicVerdict::kInstalled;
        report_.favourable = end == RunEnd::kVerdict && basicFavourable &&
                             (report_.remoteAccess == RemoteAccessVerdict::kNotRun ||
                              report_.remoteAccess == RemoteAccessVerdict::kAvailable) &&
                             !webOrderRefused;

        const std::vector<StageReport>& reached = recorder_.stages();
        if (!report_.favourable) {
            for (const StageReport& stage : reached) {
                if (Failed(stage)) {
                    report_.failedCheck = stage;
                    report_.failedCheck->target = TargetOf(stage);
                    break;
                }
            }
        }
        size_t next = 0;
        for (const auto& [stage, row] : PlannedStages(report_.remoteAccessMode, installed_)) {
            if (next < reached.size() && reached[next].stage == stage && reached[next].row == row) {
                report_.stages.push_back(reached[next++]);
                report_.stages.back().target = TargetOf(report_.stages.back());
                continue;
            }
            StageReport skipped = StageRow(stage, row);
            skipped.skipped = true;
            skipped.target = PlanTarget(stage, row);
            report_.stages.push_back(std::move(skipped));
        }
        for (; next < reached.size(); ++next) {
            report_.stages.push_back(reached[next]);  // out of the usual order: kept, never lost
            report_.stages.back().target = TargetOf(report_.stages.back());
        }
    }

    static std::optional<DiagnosisTarget> TargetOf(const StageReport& stage) {
        return stage.target ? stage.target : PlanTarget(stage.stage, stage.row);
    }

    StageRecorder recorder_;
    DiagnosisFanOut events_;
    const DiagnosisProbes& probes_;
    RunReport report_;
    bool installed_ = false;
    bool remoteAccessBegun_ = false;
};

}  // namespace

void RunDiagnosis(DiagnosisEvents& events, const DiagnosisProbes& probes, bool remoteAccessMode) {
    Run run(events, probes, remoteAccessMode);
    RunEnd end = RunEnd::kTerminated;
    try {
        end = run.Go() ? RunEnd::kVerdict : RunEnd::kTerminated;
    } catch (...) {
        run.InternalError(CurrentErrorCause());
        end = RunEnd::kTerminated;
    }
    run.End(end);
}
