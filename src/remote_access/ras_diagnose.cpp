#include "remote_access/ras_diagnose.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <sys/socket.h>

#include <bit>
#include <cstdio>
#include <cstring>

#include "log/log_file.h"
#include "resources/resource_text.h"
#include "remote_access/aaa_client.h"
#include "remote_access/ras_web_order.h"

namespace {

constexpr char kDiagnosing[] = "Diagnosing remote access availability...";
constexpr char kSucceeded[] = "Diagnosing remote access availability succeeded.";
constexpr char kFailed[] = "Diagnosing remote access availability failed.";
constexpr char kNotified[] = "Notifying web order succeeded.";
constexpr char kNotifyFailed[] = "Notifying web order failed.";

constexpr size_t kDetailLineMax = 1023;  // longest detail line

// The verdict code 16 bits wide, with the report flag above it. Or-ed, not
// added: -1 plus the flag would otherwise lose both.
int PackVerdict(int verdict, bool accepted) {
    return (verdict & 0xFFFF) | (accepted ? RAS_REPORT_ACCEPTED : 0);
}

void Line(DiagnosisEvents& events, int kind, const std::string& text) {
    LogLine(events, kind, text);
}

// A user-facing line of string-table text `id` (already loaded, and filled
// in where it is a format).
void Shown(DiagnosisEvents& events, unsigned id, const std::string& text) {
    events.LineShown(text, id);
}

// The verdict text for a failed basic test.
unsigned BasicVerdictText(int verdict) {
    switch (verdict) {
        case RAS_VERDICT_MAPPING:
            return IDS_RAS_MAPPING;
        case RAS_VERDICT_UNREACHABLE:
            return IDS_RAS_UNREACHABLE;
        case RAS_VERDICT_DELAYED_LOST:
            return IDS_RAS_DELAYED_LOST;
        default:
            return IDS_DIAG_ERROR;
    }
}

// The verdict text for a failed test of the remote-access mode.
unsigned OptionVerdictText(int verdict) {
    switch (verdict) {
        case RAS_VERDICT_MAPPING:
            return IDS_RAS_OPTION_MAPPING;
        case RAS_VERDICT_UNREACHABLE:
            return IDS_RAS_OPTION_UNREACHABLE;
        case RAS_VERDICT_TCP443_SERVER:
            return IDS_RAS_OPTION_TCP443_SERVER;
        case RAS_VERDICT_TCP443_ALIAS:
            return IDS_RAS_OPTION_TCP443_ALIAS;
        default:
            return IDS_DIAG_ERROR;
    }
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
        .putResult = [webOrder](int outcome) { return RasCheckPutResult(outcome, webOrder); },
        .localNetwork = GetLocalNetworkAddress,
    };
}

std::string RasErrorDetailLine(const RasError& error) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%02X: ", static_cast<unsigned>(error.code));
    std::string line = std::string(code) + error.location + ": " + error.message;
    if (line.size() > kDetailLineMax) {
        line.resize(kDetailLineMax);
    }
    return line;
}

int CheckRemoteAccess(DiagnosisEvents& events, std::string& detail, std::string& webDetail,
                      bool notify, const RasDiagnoseSteps& steps) {
    events.StageStarted(DiagnosisStage::kRemoteAccess, 1);
    const RasPlanResult plan = steps.run(events);
    const int outcome = plan.outcome;
    int verdict = RAS_VERDICT_OK;
    detail.clear();
    if (outcome != RAS_RESULT_OK) {
        switch (outcome) {
            case RAS_RESULT_UNREACHABLE:
            case RAS_RESULT_MAPPING:
            case RAS_RESULT_DELAYED_LOST:
                verdict = 10 + outcome;
                break;
            default:
                verdict = RAS_VERDICT_ERROR;
                break;
        }
        detail = RasErrorDetailLine(plan.lastFailure);
    }
    events.StageEnded(DiagnosisStage::kRemoteAccess, 1, verdict, detail);
    events.RemoteAccessEnded(outcome, verdict, detail);
    if (!notify) {
        return PackVerdict(verdict, false);
    }

    webDetail.clear();
    events.StageStarted(DiagnosisStage::kWebOrder, 1);
    const RasStatus reportFailed = steps.putResult(outcome);
    const bool accepted = !reportFailed;
    const std::string reportError = accepted ? std::string() : RasErrorDetailLine(*reportFailed);
    events.StageEnded(DiagnosisStage::kWebOrder, 1, accepted ? 1 : 0, reportError);
    events.WebOrderReported(accepted, reportError);
    if (accepted) {
        return PackVerdict(verdict, true);
    }
    // A failed test says enough; the report's failure matters only when
    // the test itself passed.
    if (outcome == RAS_RESULT_OK) {
        webDetail = reportError;
    }
    return PackVerdict(verdict, false);
}

int CheckRemoteAccessOption(DiagnosisEvents& events, std::string& detail,
                            const RasDiagnoseSteps& steps) {
    events.StageStarted(DiagnosisStage::kRemoteAccess, 1);
    const RasPlanResult plan = steps.runOption(events);
    const int outcome = plan.outcome;
    detail.clear();
    if (outcome == RAS_RESULT_OK) {
        events.StageEnded(DiagnosisStage::kRemoteAccess, 1, RAS_VERDICT_OK, detail);
        events.RemoteAccessEnded(outcome, RAS_VERDICT_OK, detail);
        return RAS_VERDICT_OK;
    }
    int verdict = RAS_VERDICT_ERROR;
    switch (outcome) {
        case RAS_RESULT_UNREACHABLE:
        case RAS_RESULT_MAPPING:
        case RAS_RESULT_TCP443_SERVER:
        case RAS_RESULT_TCP443_ALIAS:
            verdict = 10 + outcome;
            break;
        default:
            break;
    }
    detail = RasErrorDetailLine(plan.lastFailure);
    events.StageEnded(DiagnosisStage::kRemoteAccess, 1, verdict, detail);
    events.RemoteAccessEnded(outcome, verdict, detail);
    return verdict;
}

bool DiagnoseRemoteAccess(DiagnosisEvents& events, bool notify, const RasDiagnoseSteps& steps) {
    Line(events, LOG_INFO, kDiagnosing);
    std::string detail;
    std::string webDetail;
    const int checked = CheckRemoteAccess(events, detail, webDetail, notify, steps);
    const int verdict = RasVerdictOf(checked);
    if (verdict == RAS_VERDICT_OK) {
        Line(events, LOG_INFO, kSucceeded);
        Shown(events, IDS_RAS_OK, LoadResourceText(IDS_RAS_OK));
    } else {
        LogFailure(events, BasicVerdictText(verdict), detail);
    }

    if (notify) {
        if (RasReportAccepted(checked)) {
            Line(events, LOG_INFO, kNotified);
        } else {
            Line(events, LOG_ERROR, kNotifyFailed);
            Line(events, LOG_ERROR, webDetail);
            if (verdict == RAS_VERDICT_OK && !webDetail.empty()) {
                Shown(events, IDS_WEB_ORDER_FAILED, LoadResourceText(IDS_WEB_ORDER_FAILED));
            }
        }
    }
    return verdict != RAS_VERDICT_ERROR;
}

bool DiagnoseRemoteAccessOption(DiagnosisEvents& events, const RasDiagnoseSteps& steps) {
    Line(events, LOG_INFO, kDiagnosing);
    std::string detail;
    const int verdict = CheckRemoteAccessOption(events, detail, steps);
    if (verdict == RAS_VERDICT_OK) {
        Line(events, LOG_INFO, kSucceeded);
        // The text carries one "%s" for the network; the network text is
        // put in as it is, never read as a format.
        std::string text = LoadResourceText(IDS_RAS_OPTION_OK);
        const size_t slot = text.find("%s");
        if (slot != std::string::npos) {
            text.replace(slot, 2, steps.localNetwork());
        }
        Shown(events, IDS_RAS_OPTION_OK, text);
        return true;
    }
    LogFailure(events, OptionVerdictText(verdict), detail);
    return verdict != RAS_VERDICT_ERROR;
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

std::string GetLocalNetworkAddress() {
    std::vector<LocalAddressRow> rows;
    if (!ReadLocalAddressTable(&rows)) {
        return RAS_NETWORK_UNKNOWN;
    }
    return LocalNetworkText(rows, AaaLocalAddress);
}
