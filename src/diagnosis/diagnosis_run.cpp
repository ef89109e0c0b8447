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

// The run's lines as they are shown: the report keeps each one, the
// remote-access step's included, at the moment it goes out through the
// run's sink.
class ShownLines : public DiagnosisEvents {
public:
    explicit ShownLines(RunReport& report) : report_(report) {}
    void LineShown(const std::string& text, std::optional<unsigned> id) override {
        report_.lines.push_back(ShownLine{id, text});
    }

private:
    RunReport& report_;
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
    unsigned verdict;  // of a failed connection; 0: the plan row's own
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

const Listed* FindListed(const StageSteps& steps, ProbeOutcome result) {
    for (const Listed& listed : steps.listed) {
        if (std::find(listed.results.begin(), listed.results.end(), result) !=
            listed.results.end()) {
            return &listed;
        }
    }
    return nullptr;
}

// One run: its probes, its sink (the report's lines ahead of the caller's)
// and the report it writes.
class Run {
public:
    Run(DiagnosisEvents& events, const DiagnosisProbes& probes, bool remoteAccessMode)
        : lines_(report_), events_{&lines_, &events}, probes_(probes) {
        report_.remoteAccessMode = remoteAccessMode;
    }

    // True when the run reached a verdict (finish), false to terminate.
    bool Go() {
        if (report_.remoteAccessMode) {
            RemoteAccessHeading();
            Entry(LOG_INFO, "Diagnosing option services...");
            return RemoteAccess([this] { return probes_.diagnoseRemoteAccessOption(events_); });
        }

        Text(IDS_HEADING_BASIC);

        Entry(LOG_INFO, "Diagnosing vemo/entry installation...");
        installed_ = CheckInstalledService();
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

    // The row of a check that begins, in the report from now on: a check
    // that never returns stays there without a result.
    size_t Begin(DiagnosisStage stage, int row, const PlanRow* plan) {
        report_.stages.push_back(StageRow(stage, row, plan));
        events_.StageStarted(stage, row);
        return report_.stages.size() - 1;
    }

    // The check's row as it returned, told to the sink from the report.
    void Returned(size_t at, int result, std::chrono::steady_clock::time_point since) {
        StageReport& check = report_.stages[at];
        StageReturned(check, result, since);
        events_.StageEnded(check);
    }

    bool CheckInstalledService() {
        const auto since = std::chrono::steady_clock::now();
        const size_t at = Begin(DiagnosisStage::kInstalledService, 1,
                                FindPlanRow(DiagnosisStage::kInstalledService, 1));
        const InstalledServiceAnswer answer = probes_.checkInstalledService(events_);
        report_.stages[at].proxy = answer.proxy;
        Returned(at, answer.installed ? 1 : 0, since);
        return answer.installed;
    }

    // The probe of one plan row of a stage, its row of the report written
    // as it returns. None when the probe ended in an internal error of its
    // own failure, which is shown here as the catch-all would show it.
    std::optional<ProbeResult> Probe(DiagnosisStage stage, const PlanRow& row) {
        const auto since = std::chrono::steady_clock::now();
        const size_t at = Begin(stage, row.row, &row);
        ProbeResult result;
        std::optional<DiagnosisTarget> reached;  // when not the plan row's
        switch (stage) {
            case DiagnosisStage::kNameResolution: {
                NameResolutionResult names = probes_.checkNameResolution(events_);
                result = std::move(names.probe);
                reached = std::move(names.lastName);
                break;
            }
            case DiagnosisStage::kHttp:
                result = probes_.connectHttp(row.host.c_str(), row.port, row.path.c_str(), events_);
                break;
            case DiagnosisStage::kHttps:
                result =
                    probes_.connectHttps(row.host.c_str(), row.port, row.path.c_str(), events_);
                break;
            default:
                result = probes_.connectTcp(row.host.c_str(), row.port, events_);
                break;
        }
        if (result.outcome == ProbeOutcome::kUnexpected && result.failure) {
            InternalError(*result.failure);
            return std::nullopt;
        }
        StageReport& check = report_.stages[at];
        if (reached) {
            check.target = std::move(reached);
        }
        // The run's error text speaks only of a failure.
        if (!result.passed()) {
            check.failure = result.failure;
            check.errorText = result.errorText;
        }
        Returned(at, static_cast<int>(result.outcome), since);
        return result;
    }

    Answer Stage(const StageSteps& steps) {
        std::vector<const PlanRow*> rows = PlanRows(steps.stage);
        if (steps.stage == DiagnosisStage::kNameResolution) {
            rows.resize(1);  // one probe looks up every name
        }
        for (const PlanRow* row : rows) {
            const int n = row->row;
            Entry(LOG_INFO, Numbered(steps.started, n));
            const std::optional<ProbeResult> result = Probe(steps.stage, *row);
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
                    BasicVerdictShown(listed->verdict != 0 ? listed->verdict : row->blockedVerdict,
                                      BasicVerdict::kBlocked);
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
        return RemoteAccess([this] { return probes_.diagnoseRemoteAccess(events_, installed_); });
    }

    // The remote-access step, whose checks' rows it returns go into the
    // report in its place; a step that never returns leaves its row begun.
    bool RemoteAccess(const std::function<RemoteAccessReport()>& step) {
        const size_t at = report_.stages.size();
        report_.stages.push_back(StageRow(DiagnosisStage::kRemoteAccess, 1, nullptr));
        RemoteAccessReport result = step();
        report_.stages.erase(report_.stages.begin() + static_cast<std::ptrdiff_t>(at));
        for (StageReport& check : result.checks) {
            report_.stages.push_back(std::move(check));
        }
        result.checks.clear();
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

        std::vector<StageReport> reached = std::move(report_.stages);
        report_.stages.clear();
        if (!report_.favourable) {
            const auto failed = std::find_if(reached.begin(), reached.end(), Failed);
            if (failed != reached.end()) {
                report_.failedCheck = *failed;
            }
        }
        size_t next = 0;
        for (const PlannedStage& planned : PlannedStages(report_.remoteAccessMode, installed_)) {
            if (next < reached.size() && reached[next].stage == planned.stage &&
                reached[next].row == planned.row) {
                report_.stages.push_back(std::move(reached[next++]));
                continue;
            }
            StageReport skipped = StageRow(planned.stage, planned.row, planned.plan);
            skipped.skipped = true;
            report_.stages.push_back(std::move(skipped));
        }
        for (; next < reached.size(); ++next) {
            report_.stages.push_back(std::move(reached[next]));  // out of the usual order: kept
        }
    }

    RunReport report_;
    ShownLines lines_;
    DiagnosisFanOut events_;
    const DiagnosisProbes& probes_;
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
