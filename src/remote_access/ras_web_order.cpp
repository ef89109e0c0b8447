#include "remote_access/ras_web_order.h"

#include <string>

#include "events/check_plan.h"
#include "log/log_file.h"
#include "log/proxy_log.h"
#include "platform/http_client.h"
#include "remote_access/ras_plans.h"

namespace {

const char MODULE[] = "rascheck";

const PlanRow& WebOrderRow() {
    return *FindPlanRow(DiagnosisStage::kWebOrder, 1);
}
constexpr char WEB_ORDER_AGENT[] = "vemochecker";
constexpr char WEB_ORDER_FORM_HEADER[] = "Content-Type: application/x-www-form-urlencoded";

// What failed, named as the system's HTTP client names its calls: the
// client's own reason (a library it could not load) is the one thing that
// tells a client that cannot start apart from the network.
std::string ClientFailureText(const Failure& failure, const char* host) {
    if (failure.operation == kHttpStartClient) {
        return "InternetOpen failed: " + failure.message;
    }
    if (failure.operation == kHttpParseAddress) {
        return "InternetConnect failed";
    }
    if (failure.operation == kHttpBuildRequest) {
        return "HttpOpenRequest failed";
    }
    if (failure.operation == kHttpReadHeaders) {
        return "HttpQueryInfo failed";
    }
    return std::string("HttpSendRequest failed: ") + host;
}

}  // namespace

WebOrderAnswer RasCheckPutResultTo(int outcome, const char* host, int port,
                                   const HttpTimeouts& timeouts, DiagnosisEvents& events,
                                   HttpLibraries& libraries) {
    const char* body = outcome == kRemoteAccessPassed ? "RAS=OK" : "RAS=NG";
    const std::string& path = WebOrderRow().path;
    const std::string url = std::string("http://") + host + ":" + std::to_string(port) + path;
    const HttpResponse response =
        HttpClientPost(url, WEB_ORDER_AGENT, WEB_ORDER_FORM_HEADER, body, timeouts, libraries);
    for (const std::string& warning : HttpProxyWarnings(response)) {
        LogLine(events, LOG_WARNING, warning);
    }
    if (response.failure) {
        const Failure& client = *response.failure;
        // The failure carries the system text of the client's system error.
        return {MakeFailure(FailureSite::Here(MODULE), FailureKind::kSystem, "RasCheckPutResult",
                            ClientFailureText(client, host), client.systemError),
                response.proxy};
    }
    // Judged by the status line alone, taken as text up to a NUL byte.
    std::string statusLine = response.rawHeaders.substr(0, response.rawHeaders.find('\0'));
    statusLine = statusLine.substr(0, statusLine.find("\r\n"));
    if (statusLine.find("HTTP/1.1 200") != std::string::npos) {
        return {std::nullopt, response.proxy};
    }
    return {MakeFailure(FailureSite::Here(MODULE), FailureKind::kProtocol, "RasCheckPutResult",
                        path + " failed: " + statusLine),
            response.proxy};
}

WebOrderAnswer RasCheckPutResult(int outcome, const HttpTimeouts& timeouts,
                                 DiagnosisEvents& events) {
    const PlanRow& row = WebOrderRow();
    return RasCheckPutResultTo(outcome, row.host.c_str(), row.port, timeouts, events);
}
