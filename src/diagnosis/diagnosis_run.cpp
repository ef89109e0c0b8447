#include "diagnosis/diagnosis_run.h"

#include <array>
#include <cstdio>
#include <initializer_list>

#include "events/diagnosis_observer.h"
#include "log/log_file.h"
#include "log/resource_text.h"

namespace {

enum class Answer { kGoOn, kFinish, kTerminate };

void Entry(int kind, const std::string& text) {
    ProcessLog().WriteLine(kind, text);
}

void Text(int kind, unsigned id) {
    const std::string text = LoadResourceText(id);
    if (kind == LOG_MESSAGE) {
        CurrentDiagnosisObserver().TextShown(id);
    }
    Entry(kind, text);
}

// A probe call with the observer told before and after.
template <typename Probe>
int Observed(DiagnosisStage stage, int row, const std::string& errorText, Probe probe) {
    DiagnosisObserver& observer = CurrentDiagnosisObserver();
    observer.StageStarted(stage, row);
    const int result = probe();
    // The run's error text speaks only of a failure.
    observer.StageEnded(stage, row, result, result == 0 ? std::string() : errorText);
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
Answer ConnectionFailed(const char* failedFormat, int n, const std::string& errorText,
                        unsigned verdict) {
    Entry(LOG_ERROR, Numbered(failedFormat, n));
    Entry(LOG_ERROR, errorText);
    Text(LOG_MESSAGE, verdict);
    return Answer::kFinish;
}

// A name that did not resolve: the verdict first, then the error text.
Answer NameFailed(const std::string& errorText) {
    Text(LOG_MESSAGE, IDS_DNS_FAILED);
    Entry(LOG_ERROR, errorText);
    return Answer::kFinish;
}

// Result 255: the error text goes to the result box under the verdict.
Answer DiagnosisError(const std::string& errorText) {
    Text(LOG_MESSAGE, IDS_DIAG_ERROR);
    Entry(LOG_MESSAGE, errorText);
    return Answer::kFinish;
}

Answer NameResolutionStage(const DiagnosisProbes& probes, std::string& errorText) {
    Entry(LOG_INFO, "Diagnosing address resolution of external domain name...");
    int result = Observed(DiagnosisStage::kNameResolution, 1, errorText,
                          [&] { return probes.checkNameResolution(errorText); });
    if (result == probe_result::kSuccess) {
        Entry(LOG_INFO, "Diagnosing address resolution of external domain name succeeded.");
        return Answer::kGoOn;
    }
    if (In(result, {probe_result::kNoAddressRecord, probe_result::kNotResolved})) {
        return NameFailed(errorText);
    }
    return Answer::kTerminate;
}

Answer HttpStage(const DiagnosisProbes& probes, HWND view, const std::string& server,
                 std::string& errorText) {
    static constexpr char kFailed[] = "Diagnosing direct HTTP connection(%d) was failed.";
    for (size_t i = 0; i < kHttpTargets.size(); ++i) {
        const int n = static_cast<int>(i) + 1;
        Entry(LOG_INFO, Numbered("Diagnosing direct HTTP connection(%d)...", n));
        int result = Observed(DiagnosisStage::kHttp, n, errorText, [&] {
            return probes.connectHttp(server.c_str(), kHttpTargets[i].port, kHttpTargets[i].path,
                                      view, errorText);
        });
        if (result == probe_result::kSuccess) {
            Entry(LOG_INFO, Numbered("Diagnosing direct HTTP connection(%d) was suceeded.", n));
            continue;
        }
        if (In(result, {probe_result::kNoAddressRecord, probe_result::kNotResolved})) {
            return NameFailed(errorText);
        }
        if (In(result, {probe_result::kTimeout, probe_result::kAborted, probe_result::kUnreachable,
                        probe_result::kReset, probe_result::kNoData})) {
            return ConnectionFailed(kFailed, n, errorText, IDS_NO_INTERNET);
        }
        if (result == probe_result::kRefused) {
            return ConnectionFailed(kFailed, n, errorText, IDS_HTTP_REFUSED);
        }
        if (result == probe_result::kOtherError) {
            return DiagnosisError(errorText);
        }
        return Answer::kTerminate;
    }
    return Answer::kGoOn;
}

Answer HttpsStage(const DiagnosisProbes& probes, HWND view, const std::string& server,
                  std::string& errorText) {
    for (size_t i = 0; i < kHttpsTargets.size(); ++i) {
        const int n = static_cast<int>(i) + 1;
        Entry(LOG_INFO, Numbered("Diagnosing direct HTTPS connection(%d)...", n));
        int result = Observed(DiagnosisStage::kHttps, n, errorText, [&] {
            return probes.connectHttps(server.c_str(), kHttpsTargets[i].port, kHttpsTargets[i].path,
                                       view, errorText);
        });
        if (result == probe_result::kSuccess) {
            Entry(LOG_INFO, Numbered("Diagnosing direct HTTPS connection(%d) was suceeded.", n));
            continue;
        }
        if (In(result, {probe_result::kTimeout, probe_result::kAborted, probe_result::kTlsHandshake,
                        probe_result::kTlsWrite, probe_result::kTlsRead})) {
            return ConnectionFailed("Diagnosing direct HTTPS connection(%d) was failed.", n,
                                    errorText, IDS_NO_INTERNET);
        }
        if (result == probe_result::kOtherError) {
            return DiagnosisError(errorText);
        }
        return Answer::kTerminate;
    }
    return Answer::kGoOn;
}

Answer ServicePortStage(const DiagnosisProbes& probes, HWND view, const std::string& server,
                        std::string& errorText) {
    static constexpr unsigned kVerdicts[] = {IDS_PORT_2703_BLOCKED, IDS_PORT_5002_BLOCKED};
    static_assert(std::size(kVerdicts) == kServicePortTargets.size());
    for (size_t i = 0; i < kServicePortTargets.size(); ++i) {
        const int n = static_cast<int>(i) + 1;
        Entry(LOG_INFO, Numbered("Diagnosing TCP connection to the NOC port(%d)...", n));
        int result = Observed(DiagnosisStage::kServicePort, n, errorText, [&] {
            return probes.connectTcp(server.c_str(), kServicePortTargets[i].port, view, errorText);
        });
        if (result == probe_result::kSuccess) {
            Entry(LOG_INFO,
                  Numbered("Diagnosing TCP connection to the NOC port(%d) was succeeded.", n));
            continue;
        }
        if (In(result, {probe_result::kTimeout, probe_result::kAborted})) {
            return ConnectionFailed(
                "Diagnosing direct TCP connection to the NOC port(%d) was failed.", n, errorText,
                kVerdicts[i]);
        }
        if (result == probe_result::kOtherError) {
            return DiagnosisError(errorText);
        }
        return Answer::kTerminate;
    }
    return Answer::kGoOn;
}

// A favourable basic verdict, then the remote-access part.
bool FavourableEnding(const DiagnosisProbes& probes, unsigned verdict, bool notify) {
    Text(LOG_MESSAGE, verdict);
    Entry(LOG_MESSAGE, "");
    Text(LOG_MESSAGE, IDS_HEADING_OPTION);
    return probes.diagnoseRemoteAccess(notify);
}

// Returns true when the run reached a verdict (finish), false to terminate.
bool Run(HWND view, const DiagnosisProbes& probes, const std::string& server,
         bool remoteAccessMode) {
    if (remoteAccessMode) {
        Text(LOG_MESSAGE, IDS_HEADING_OPTION);
        Entry(LOG_INFO, "Diagnosing option services...");
        return probes.diagnoseRemoteAccessOption();
    }

    Text(LOG_MESSAGE, IDS_HEADING_BASIC);

    Entry(LOG_INFO, "Diagnosing vemo/entry installation...");
    const std::string noErrorText;
    if (Observed(DiagnosisStage::kInstalledService, 1, noErrorText,
                 [&] { return probes.checkInstalledService() ? 1 : 0; }) != 0) {
        return FavourableEnding(probes, IDS_ALREADY_INSTALLED, true);
    }
    Entry(LOG_INFO, "Diagnosing vemo/entry installation succeeded (vemo/entry not found).");

    std::string errorText;
    using Stage = Answer (*)(const DiagnosisProbes&, HWND, const std::string&, std::string&);
    static constexpr Stage kStages[] = {
        [](const DiagnosisProbes& p, HWND, const std::string&, std::string& e) {
            return NameResolutionStage(p, e);
        },
        &HttpStage,
        &HttpsStage,
        &ServicePortStage,
    };
    for (Stage stage : kStages) {
        Answer answer = stage(probes, view, server, errorText);
        if (answer != Answer::kGoOn) {
            return answer == Answer::kFinish;
        }
    }
    return FavourableEnding(probes, IDS_CAN_INTRODUCE, false);
}

}  // namespace

void RunDiagnosis(HWND view, const DiagnosisProbes& probes, const std::string& server,
                  bool remoteAccessMode) {
    unsigned completion = WM_DIAGNOSIS_TERMINATED;
    try {
        completion = Run(view, probes, server, remoteAccessMode) ? WM_DIAGNOSIS_FINISHED
                                                                 : WM_DIAGNOSIS_TERMINATED;
    } catch (...) {
        ShowInternalError(view);
        completion = WM_DIAGNOSIS_TERMINATED;
    }
    // Sent outside the log lock: the view's completion handlers log.
    view->SendMessage(completion, 0, 0);
}
