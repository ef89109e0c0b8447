#include "remote_access/ras_diagnose.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <sys/socket.h>

#include <bit>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "log/log_file.h"
#include "platform/failure_text.h"
#include "platform/resource_text.h"
#include "remote_access/aaa_client.h"
#include "remote_access/ras_web_order.h"

namespace {

constexpr char kDiagnosing[] = "Diagnosing remote access availability...";
constexpr char kSucceeded[] = "Diagnosing remote access availability succeeded.";
constexpr char kFailed[] = "Diagnosing remote access availability failed.";
constexpr char kNotified[] = "Notifying web order succeeded.";
constexpr char kNotifyFailed[] = "Notifying web order failed.";

void Line(DiagnosisEvents& events, int kind, const std::string& text) {
    LogLine(events, kind, text);
}

// A user-facing line of string-table text `id` (already loaded, and filled
// in where it is a format).
void Shown(DiagnosisEvents& events, unsigned id, const std::string& text) {
    events.LineShown(text, id);
}

// What a failed plan's outcome means: the verdict, and the text shown for
// it after a basic diagnosis and in the remote-access mode (0: the plan
// cannot end so, which makes it an error).
struct OutcomeRow {
    int outcome;
    RemoteAccessVerdict verdict;
    unsigned basicText;
    unsigned optionText;
};
constexpr OutcomeRow kOutcomes[] = {
    {kRemoteAccessUnreachable, RemoteAccessVerdict::kBlocked, IDS_RAS_UNREACHABLE,
     IDS_RAS_OPTION_UNREACHABLE},
    {kRemoteAccessMappingVaries, RemoteAccessVerdict::kMappingVaries, IDS_RAS_MAPPING,
     IDS_RAS_OPTION_MAPPING},
    {kRemoteAccessDelayedLost, RemoteAccessVerdict::kDelayedAnswerLost, IDS_RAS_DELAYED_LOST, 0},
    {kRemoteAccessTcp443Server, RemoteAccessVerdict::kBlocked, 0, IDS_RAS_OPTION_TCP443_SERVER},
    {kRemoteAccessTcp443Alias, RemoteAccessVerdict::kBlocked, 0, IDS_RAS_OPTION_TCP443_ALIAS},
};

// The row of a failed outcome that the plan knows, else null.
const OutcomeRow* FindOutcome(int outcome, bool option) {
    for (const OutcomeRow& row : kOutcomes) {
        if (row.outcome == outcome && (option ? row.optionText : row.basicText) != 0) {
            return &row;
        }
    }
    return nullptr;
}

// The verdict of a plan's result, with its code and detail line.
RemoteAccessReport Judged(const RasPlanResult& plan, bool option) {
    RemoteAccessReport report;
    report.outcome = plan.outcome;
    if (plan.outcome == kRemoteAccessPassed) {
        report.verdict = RemoteAccessVerdict::kAvailable;
        report.code = kRemoteAccessCodePassed;
        return report;
    }
    const OutcomeRow* row = FindOutcome(plan.outcome, option);
    report.verdict = row != nullptr ? row->verdict : RemoteAccessVerdict::kError;
    report.code = row != nullptr ? kRemoteAccessCodeBase + plan.outcome : kRemoteAccessCodeError;
    report.detail = FailureDetailLine(plan.lastFailure);
    return report;
}

// The text shown for a failed test.
unsigned VerdictTextOfFailure(const RemoteAccessReport& report, bool option) {
    const OutcomeRow* row = FindOutcome(report.outcome, option);
    if (row == nullptr) {
        return IDS_DIAG_ERROR;
    }
    return option ? row->optionText : row->basicText;
}

// The failure lines of both steps: the verdict shown, then the detail. A
// detail whose message carries the system's text already ends with its
// line break; any other gets one, so the next entry starts a line of its
// own for whoever reads the log.
void LogFailure(DiagnosisEvents& events, unsigned verdictText, const std::string& detail) {
    Line(events, LOG_ERROR, kFailed);
    Shown(events, verdictText, LoadResourceText(verdictText));
    if (detail.ends_with('\n')) {
        events.LogEntry(LOG_ERROR, detail);
    } else {
        Line(events, LOG_ERROR, detail);
    }
}

// A check of the step begins: its row of the report, started now.
struct Check {
    StageReport row;
    std::chrono::steady_clock::time_point since;

    Check(DiagnosisEvents& events, DiagnosisStage stage)
        : row(StageRow(stage, 1, FindPlanRow(stage, 1))), since(std::chrono::steady_clock::now()) {
        events.StageStarted(stage, 1);
    }

    // Its row as it returned, told to `events` and kept in `report`.
    void Returned(DiagnosisEvents& events, RemoteAccessReport& report, int result,
                  const std::string& errorText) {
        row.errorText = errorText;
        StageReturned(row, result, since);
        events.StageEnded(row);
        report.checks.push_back(std::move(row));
    }
};

std::string Dotted(in_addr_t address) {
    char text[INET_ADDRSTRLEN] = "";
    in_addr in{};
    in.s_addr = address;
    inet_ntop(AF_INET, &in, text, sizeof text);
    return text;
}

}  // namespace

RasDiagnoseSteps RasProductionSteps(const Timeouts& timeouts) {
    const ExchangeTimeouts exchange = timeouts.remoteAccess;
    const HttpTimeouts webOrder = timeouts.webOrder;
    return RasDiagnoseSteps{
        .run = [exchange](DiagnosisEvents& events) { return RasCheckRun(exchange, events); },
        .runOption =
            [exchange](DiagnosisEvents& events) { return RasCheckRunOption(exchange, events); },
        .putResult =
            [webOrder](int outcome, DiagnosisEvents& events) {
                return RasCheckPutResult(outcome, webOrder, events);
            },
        .localNetwork = LocalNetworkOf,
    };
}

namespace {

// The test plan's check: its verdict, and its row of the report with the
// peer of its last exchange.
RemoteAccessReport TestChecked(DiagnosisEvents& events, bool option, const RasPlanResult& plan,
                               Check& check) {
    RemoteAccessReport report = Judged(plan, option);
    check.row.target = plan.lastTarget;
    check.row.failure = plan.outcome == kRemoteAccessPassed ? std::nullopt : plan.lastFailure;
    check.Returned(events, report, report.code, report.detail);
    return report;
}

}  // namespace

RemoteAccessReport CheckRemoteAccess(DiagnosisEvents& events, bool notify,
                                     const RasDiagnoseSteps& steps) {
    Check test(events, DiagnosisStage::kRemoteAccess);
    RemoteAccessReport report = TestChecked(events, false, steps.run(events), test);
    if (!notify) {
        return report;
    }
    Check put(events, DiagnosisStage::kWebOrder);
    const WebOrderAnswer answer = steps.putResult(report.outcome, events);
    WebOrderReport webOrder;
    webOrder.accepted = !answer.failure;
    if (answer.failure) {
        webOrder.errorText = FailureDetailLine(answer.failure);
    }
    put.row.failure = answer.failure;
    put.row.proxy = answer.proxy;
    put.Returned(events, report, webOrder.accepted ? 1 : 0, webOrder.errorText);
    report.webOrder = std::move(webOrder);
    return report;
}

RemoteAccessReport CheckRemoteAccessOption(DiagnosisEvents& events, const RasDiagnoseSteps& steps) {
    Check test(events, DiagnosisStage::kRemoteAccess);
    const RasPlanResult plan = steps.runOption(events);
    RemoteAccessReport report = TestChecked(events, true, plan, test);
    if (report.verdict == RemoteAccessVerdict::kAvailable) {
        report.localNetwork = steps.localNetwork(plan.localAddress);
    }
    return report;
}

RemoteAccessReport DiagnoseRemoteAccess(DiagnosisEvents& events, bool notify,
                                        const RasDiagnoseSteps& steps) {
    Line(events, LOG_INFO, kDiagnosing);
    RemoteAccessReport report = CheckRemoteAccess(events, notify, steps);
    const bool passed = report.verdict == RemoteAccessVerdict::kAvailable;
    if (passed) {
        Line(events, LOG_INFO, kSucceeded);
        Shown(events, IDS_RAS_OK, LoadResourceText(IDS_RAS_OK));
    } else {
        LogFailure(events, VerdictTextOfFailure(report, false), report.detail);
    }

    if (report.webOrder) {
        if (report.webOrder->accepted) {
            Line(events, LOG_INFO, kNotified);
        } else {
            Line(events, LOG_ERROR, kNotifyFailed);
            // A failed test says enough; the report's failure matters only
            // when the test itself passed.
            Line(events, LOG_ERROR, passed ? report.webOrder->errorText : std::string());
            if (passed) {
                Shown(events, IDS_WEB_ORDER_FAILED, LoadResourceText(IDS_WEB_ORDER_FAILED));
            }
        }
    }
    return report;
}

RemoteAccessReport DiagnoseRemoteAccessOption(DiagnosisEvents& events,
                                              const RasDiagnoseSteps& steps) {
    Line(events, LOG_INFO, kDiagnosing);
    RemoteAccessReport report = CheckRemoteAccessOption(events, steps);
    if (report.verdict == RemoteAccessVerdict::kAvailable) {
        Line(events, LOG_INFO, kSucceeded);
        // The text carries one "%s" for the network; the network text is
        // put in as it is, never read as a format.
        std::string text = LoadResourceText(IDS_RAS_OPTION_OK);
        const size_t slot = text.find("%s");
        if (slot != std::string::npos) {
            text.replace(slot, 2, report.localNetwork);
        }
        Shown(events, IDS_RAS_OPTION_OK, text);
        return report;
    }
    LogFailure(events, VerdictTextOfFailure(report, true), report.detail);
    return report;
}

bool ReadLocalAddressTable(std::vector<LocalAddressRow>* rows) {
    rows->clear();
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return false;
    }
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        LocalAddressRow row{};
        row.address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
        if (entry->ifa_netmask != nullptr && entry->ifa_netmask->sa_family == AF_INET) {
            row.mask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr;
        }
        rows->push_back(row);
    }
    freeifaddrs(list);
    return true;
}

std::string LocalNetworkText(const std::vector<LocalAddressRow>& rows,
                             const std::string& localAddress) {
    if (rows.empty()) {
        return RAS_NETWORK_UNKNOWN;
    }
    const LocalAddressRow* chosen = &rows.back();
    for (const LocalAddressRow& row : rows) {
        if (Dotted(row.address) == localAddress) {
            chosen = &row;
            break;
        }
    }
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, " /%02d", std::popcount(chosen->mask));
    return Dotted(chosen->address & chosen->mask) + prefix;
}

std::string LocalNetworkOf(const std::string& localAddress) {
    std::vector<LocalAddressRow> rows;
    if (!ReadLocalAddressTable(&rows)) {
        return RAS_NETWORK_UNKNOWN;
    }
    return LocalNetworkText(rows, localAddress);
}
