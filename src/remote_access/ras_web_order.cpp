#include "remote_access/ras_web_order.h"

#include <string>

#include "events/check_plan.h"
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

}  // namespace

RasStatus RasCheckPutResultTo(int outcome, const char* host, int port, const HttpTimeouts& timeouts,
                              HttpLibraries& libraries) {
    const char* body = outcome == RAS_RESULT_OK ? "RAS=OK" : "RAS=NG";
    const std::string& path = WebOrderRow().path;
    const std::string url = std::string("http://") + host + ":" + std::to_string(port) + path;
    const HttpResponse response =
        HttpClientPost(url, WEB_ORDER_AGENT, WEB_ORDER_FORM_HEADER, body, timeouts, libraries);
    LogHttpProxyWarnings(response);

    // What failed, named as the system's HTTP client names its calls.
    std::string failed;
    switch (response.failedStep) {
        case HttpStep::kNone:
            break;
        case HttpStep::kSession:
            // The client's own reason (a library it could not load) is the
            // one thing that tells this apart from the network.
            failed = "InternetOpen failed: " + response.errorText;
            break;
        case HttpStep::kConnect:
            failed = "InternetConnect failed";
            break;
        case HttpStep::kRequest:
            failed = "HttpOpenRequest failed";
            break;
        case HttpStep::kSend:
            failed = std::string("HttpSendRequest failed: ") + host;
            break;
        case HttpStep::kHeaders:
            failed = "HttpQueryInfo failed";
            break;
    }
    if (!failed.empty()) {
        // The failure carries the system text of the client's system error.
        return RasMakeError("RasCheckPutResult", MODULE, RasSite::Here(), RAS_ERR_FATAL,
                            response.systemError, "%s", failed.c_str());
    }

    // Judged by the status line alone, taken as text up to a NUL byte.
    std::string statusLine = response.rawHeaders.substr(0, response.rawHeaders.find('\0'));
    statusLine = statusLine.substr(0, statusLine.find("\r\n"));
    if (statusLine.find("HTTP/1.1 200") != std::string::npos) {
        return {};
    }
    return RasMakeError("RasCheckPutResult", MODULE, RasSite::Here(), RAS_ERR_PROTOCOL,
                        response.systemError, "%s failed: %s", path.c_str(), statusLine.c_str());
}

RasStatus RasCheckPutResult(int outcome, const HttpTimeouts& timeouts) {
    const PlanRow& row = WebOrderRow();
    return RasCheckPutResultTo(outcome, row.host.c_str(), row.port, timeouts);
}
