#include "diagnosis/diagnosis_run.h"

#include <array>
#include <cstdio>
#include <initializer_list>

#include "log/log_file.h"
#include "resources/resource_text.h"
#include "platform/error.h"

namespace {

enum class Answer { kGoOn, kFinish, kTerminate };

void Entry(DiagnosisEvents& events, int kind, const std::string& text) {
    LogLine(events, kind, text);
}

// A user-facing line of string-table text `id`.
void Text(DiagnosisEvents& events, unsigned id) {
    events.LineShown(LoadResourceText(id), id);
}

// A probe call with the sink told before and after.
template <typename Probe>
int Observed(DiagnosisEvents& events, DiagnosisStage stage, int row, const std::string& errorText,
             Probe probe) {
    events.StageStarted(stage, row);
    const int result = probe();
    // The run's error text speaks only of a failure.
    events.StageEnded(stage, row, result, result == 0 ? std::string() : errorText);
    return result;
}

std::string Numbered(const char* format, int n) {
    char buf[256];
    std::snprintf(buf, sizeof buf, format, n);
    return buf;
}

bool In(int result, std::initializer_list<int> set) {
    for (int v : set) {
        if (v == result) {
            return true;
        }
    }
    return false;
}

// A failed connection: the failure line and the error text first (file
// only), the verdict last.
Answer ConnectionFailed(DiagnosisEvents& events, const char* failedFormat, int n,
                        const std::string& errorText, unsigned verdict) {
    Entry(events, LOG_ERROR, Numbered(failedFormat, n));
    Entry(events, LOG_ERROR, errorText);
    Text(events, verdict);
    return Answer::kFinish;
}

// A name that did not resolve: the verdict first, then the error text.
Answer NameFailed(DiagnosisEvents& events, const std::string& errorText) {
    Text(events, IDS_DNS_FAILED);
    Entry(events, LOG_ERROR, errorText);
    return Answer::kFinish;
}

// Result 255: the error text goes to the result box under the verdict.
Answer DiagnosisError(DiagnosisEvents& events, const std::string& errorText) {
    Text(events, IDS_DIAG_ERROR);
    events.LineShown(errorText, std::nullopt);
    return Answer::kFinish;
}

Answer NameResolutionStage(DiagnosisEvents& events, const DiagnosisProbes& probes,
                           std::string& errorText) {
    Entry(events, LOG_INFO, "Diagnosing address resolution of external domain name...");
    int result = Observed(events, DiagnosisStage::kNameResolution, 1, errorText,
                          [&] { return probes.checkNameResolution(events, errorText); });
    if (result == probe_result::kSuccess) {
        Entry(events, LOG_INFO, "Diagnosing address resolution of external domain name succeeded.");
        return Answer::kGoOn;
    }
    if (In(result, {probe_result::kNoAddressRecord, probe_result::kNotResolved})) {
        return NameFailed(events, errorText);
    }
    return Answer::kTerminate;
}

Answer HttpStage(DiagnosisEvents& events, const DiagnosisProbes& probes, const std::string& server,
                 std::string& errorText) {
    static constexpr char kFailed[] = "Diagnosing direct HTTP connection(%d) was failed.";
    for (size_t i = 0; i < kHttpTargets.size(); ++i) {
        const int n = static_cast<int>(i) + 1;
        Entry(events, LOG_INFO, Numbered("Diagnosing direct HTTP connection(%d)...", n));
        int result = Observed(events, DiagnosisStage::kHttp, n, errorText, [&] {
            return probes.connectHttp(server.c_str(), kHttpTargets[i].port, kHttpTargets[i].path,
                                      events, errorText);
        });
        if (result == probe_result::kSuccess) {
            Entry(events, LOG_INFO, Numbered("Diagnosing direct HTTP connection(%d) was suceeded.", n));
            continue;
        }
        if (In(result, {probe_result::kNoAddressRecord, probe_result::kNotResolved})) {
            return NameFailed(events, errorText);
        }
        if (In(result, {probe_result::kTimeout, probe_result::kAborted, probe_result::kUnreachable,
                        probe_result::kReset, probe_result::kNoData})) {
            return ConnectionFailed(events, kFailed, n, errorText, IDS_NO_INTERNET);
        }
        if (result == probe_result::kRefused) {
            return ConnectionFailed(events, kFailed, n, errorText, IDS_HTTP_REFUSED);
        }
        if (result == probe_result::kOtherError) {
            return DiagnosisError(events, errorText);
        }
        return Answer::kTerminate;
    }
    return Answer::kGoOn;
}

Answer HttpsStage(DiagnosisEvents& events, const DiagnosisProbes& probes, const std::string& server,
                  std::string& errorText) {
    for (size_t i = 0; i < kHttpsTargets.size(); ++i) {
        const int n = static_cast<int>(i) + 1;
        Entry(events, LOG_INFO, Numbered("Diagnosing direct HTTPS connection(%d)...", n));
        int result = Observed(events, DiagnosisStage::kHttps, n, errorText, [&] {
            return probes.connectHttps(server.c_str(), kHttpsTargets[i].port, kHttpsTargets[i].path,
                                       events, errorText);
        });
        if (result == probe_result::kSuccess) {
            Entry(events, LOG_INFO, Numbered("Diagnosing direct HTTPS connection(%d) was suceeded.", n));
            continue;
        }
        if (In(result, {probe_result::kTimeout, probe_result::kAborted, probe_result::kTlsHandshake,
                        probe_result::kTlsWrite, probe_result::kTlsRead})) {
            return ConnectionFailed(events, "Diagnosing direct HTTPS connection(%d) was failed.", n,
                                    errorText, IDS_NO_INTERNET);
        }
        if (result == probe_result::kOtherError) {
            return DiagnosisError(events, errorText);
        }
        return Answer::kTerminate;
    }
    return Answer::kGoOn;
}

Answer ServicePortStage(DiagnosisEvents& events, const DiagnosisProbes& probes,
                        const std::string& server, std::string& errorText) {
    static constexpr unsigned kVerdicts[] = {IDS_PORT_2703_BLOCKED, IDS_PORT_5002_BLOCKED};
    static_assert(std::size(kVerdicts) == kServicePortTargets.size());
    for (size_t i = 0; i < kServicePortTargets.size(); ++i) {
        const int n = static_cast<int>(i) + 1;
        Entry(events, LOG_INFO, Numbered("Diagnosing TCP connection to the NOC port(%d)...", n));
        int result = Observed(events, DiagnosisStage::kServicePort, n, errorText, [&] {
            return probes.connectTcp(server.c_str(), kServicePortTargets[i].port, events,
                                     errorText);
        });
        if (result == probe_result::kSuccess) {
            Entry(events, LOG_INFO,
                  Numbered("Diagnosing TCP connection to the NOC port(%d) was succeeded.", n));
            continue;
        }
        if (In(result, {probe_result::kTimeout, probe_result::kAborted})) {
            return ConnectionFailed(
                events, "Diagnosing direct TCP connection to the NOC port(%d) was failed.", n,
                errorText, kVerdicts[i]);
        }
        if (result == probe_result::kOtherError) {
            return DiagnosisError(events, errorText);
        }
        return Answer::kTerminate;
    }
    return Answer::kGoOn;
}

// A favourable basic verdict, then the remote-access part.
bool FavourableEnding(DiagnosisEvents& events, const DiagnosisProbes& probes, unsigned verdict,
                      bool notify) {
    Text(events, verdict);
    events.LineShown("", std::nullopt);
    Text(events, IDS_HEADING_OPTION);
    return probes.diagnoseRemoteAccess(events, notify);
}

// Returns true when the run reached a verdict (finish), false to terminate.
bool Run(DiagnosisEvents& events, const DiagnosisProbes& probes, const std::string& server,
         bool remoteAccessMode) {
    if (remoteAccessMode) {
        Text(events, IDS_HEADING_OPTION);
        Entry(events, LOG_INFO, "Diagnosing option services...");
        return probes.diagnoseRemoteAccessOption(events);
    }

    Text(events, IDS_HEADING_BASIC);

    Entry(events, LOG_INFO, "Diagnosing vemo/entry installation...");
    const std::string noErrorText;
    if (Observed(events, DiagnosisStage::kInstalledService, 1, noErrorText,
                 [&] { return probes.checkInstalledService(events) ? 1 : 0; }) != 0) {
        return FavourableEnding(events, probes, IDS_ALREADY_INSTALLED, true);
    }
    Entry(events, LOG_INFO, "Diagnosing vemo/entry installation succeeded (vemo/entry not found).");

    std::string errorText;
    using Stage =
        Answer (*)(DiagnosisEvents&, const DiagnosisProbes&, const std::string&, std::string&);
    static constexpr Stage kStages[] = {
        [](DiagnosisEvents& v, const DiagnosisProbes& p, const std::string&, std::string& e) {
            return NameResolutionStage(v, p, e);
        },
        &HttpStage,
        &HttpsStage,
        &ServicePortStage,
    };
    for (Stage stage : kStages) {
        Answer answer = stage(events, probes, server, errorText);
        if (answer != Answer::kGoOn) {
            return answer == Answer::kFinish;
        }
    }
    return FavourableEnding(events, probes, IDS_CAN_INTRODUCE, false);
}

}  // namespace

void RunDiagnosis(DiagnosisEvents& events, const DiagnosisProbes& probes, const std::string& server,
                  bool remoteAccessMode) {
    RunEnd end = RunEnd::kTerminated;
    try {
        end =
            Run(events, probes, server, remoteAccessMode) ? RunEnd::kVerdict : RunEnd::kTerminated;
    } catch (...) {
        events.InternalError(CurrentErrorCode());
        end = RunEnd::kTerminated;
    }
    events.RunEnded(end);
}
