#include "remote_access/rascheck.h"

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>

#include "events/diagnosis_observer.h"
#include "platform/endpoints.h"
#include "platform/http_client.h"
#include "remote_access/ras_error.h"
#include "remote_access/ras_memory.h"

namespace {

const char MODULE[] = "rascheck";

// Where the running plan is, for the observer: exchanges counted from 1 of
// the plan's total (0 outside a plan).
struct PlanProgress {
    int done = 0;
    int total = 0;
};
thread_local PlanProgress t_plan;

// Tells the observer that an attempt of the plan's current exchange starts,
// with its wait in whole seconds (a countdown shows no fractions).
void AttemptStarted(bool delayed, std::chrono::milliseconds timeout) {
    if (t_plan.total > 0) {
        const auto seconds = std::chrono::ceil<std::chrono::seconds>(timeout);
        CurrentDiagnosisObserver().ExchangeStarted(t_plan.done, t_plan.total, delayed,
                                                   static_cast<int>(seconds.count()));
    }
}

// Empties a response for the next attempt, so nothing of a failed answer
// is mistaken for part of the next one.
void ResetResponse(AaaResponse* response) {
    response->status = 0;
    for (String* string : {response->reason, response->headers, response->body}) {
        string->length = 0;
        if (string->data != nullptr) {
            string->data[0] = '\0';
        }
    }
}

// Sends the request and reads the answer, with one more attempt on any
// connect, send or receive failure.
int Exchange(const char* host, int port, int localPort, int udp, std::chrono::milliseconds timeout,
             bool delayed, AaaRequest* request, AaaResponse* response, RasTestResult* result) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0) {
            AttemptStarted(delayed, timeout);  // the wait starts again
        }
        ResetResponse(response);
        AaaConnection connection;
        if (!AaaClientConnect(&connection, udp, host, port, localPort)) {
            continue;
        }
        result->localPort = connection.localPort;
        int ok = AaaClientSend(&connection, request, timeout) &&
                 AaaClientRecv(&connection, response, timeout);
        AaaClientClose(&connection);
        if (ok) {
            return 1;
        }
    }
    return 0;
}

int RunExchange(const char* host, int port, int localPort, int delay, RasTestResult* result,
                int udp, const RasTimeouts& timeouts, AaaRequest* request, AaaResponse* response) {
    if (!AaaRequestNew(request) || !AaaResponseNew(response)) {
        return 0;
    }
    if (delay && !AaaRequestAddOption(request, "Delay", " on")) {
        return 0;
    }
    if (!StringUpdate(request->text, "\r\n", 2)) {
        return 0;
    }
    const std::chrono::milliseconds timeout = delay ? timeouts.delayed : timeouts.exchange;
    if (!Exchange(host, port, localPort, udp, timeout, delay != 0, request, response, result)) {
        return 0;
    }
    if (response->status != 200) {
        // The reason is the peer's text: never a format.
        RasSetLastError("_AaaTestRun", MODULE, __LINE__, RAS_ERR_PROTOCOL, "%s",
                        response->reason->data != nullptr ? response->reason->data : "");
        return 0;
    }
    char portText[AAA_OPTION_VALUE_SIZE];
    if (!AaaResponseGetOption(response, "Alias", result->alias) ||
        !AaaResponseGetOption(response, "Port", portText)) {
        return 0;
    }
    result->port = _AaaParseDecimal(portText);
    return 1;
}

}  // namespace

int _AaaTestRun(const char* host, int port, int localPort, int delay, RasTestResult* result,
                int udp, const RasTimeouts& timeouts) {
    AaaRequest request{};
    AaaResponse response{};
    int passed =
        RunExchange(host, port, localPort, delay, result, udp, timeouts, &request, &response);
    AaaRequestFree(&request);
    AaaResponseFree(&response);
    return passed;
}

// ---- Test plans --------------------------------------------------------

namespace {

// Basic plan: server, two through the alias, the UDP ports, the delayed
// one; the remote-access mode's ends with two TCP exchanges instead.
constexpr int kBasicPlanExchanges = 3 + static_cast<int>(std::size(RAS_UDP_PORTS)) + 1;
constexpr int kOptionPlanExchanges = 3 + static_cast<int>(std::size(RAS_UDP_PORTS)) + 2;

class PlanScope {
public:
    explicit PlanScope(int total) { t_plan = {0, total}; }
    ~PlanScope() { t_plan = {}; }
};

// One exchange into a zeroed result. A retry with the other server counts
// as the same step of the plan.
int TestExchange(const char* host, int port, int localPort, int delay, int udp,
                 RasTestResult* result, const RasTimeouts& timeouts, bool retry = false) {
    if (t_plan.total > 0 && !retry) {
        ++t_plan.done;
    }
    AttemptStarted(delay != 0, delay ? timeouts.delayed : timeouts.exchange);
    std::memset(result, 0, sizeof *result);
    return _AaaTestRun(host, port, localPort, delay, result, udp, timeouts);
}

// The outcome of a failed exchange: `networkOutcome` when the network was
// in the way (the peer could not be reached or did not answer in time),
// RAS_RESULT_ERROR for anything else.
int FailureOutcome(int networkOutcome) {
    const int code = RasGetLastError()->code;
    return code == RAS_ERR_NETWORK || code == RAS_ERR_TIMEOUT ? networkOutcome : RAS_RESULT_ERROR;
}

}  // namespace

int _RasCheckServer(const char* primary, const char* secondary, const char** server, char** alias,
                    const RasTimeouts& timeouts) {
    if (alias != nullptr) {
        *alias = nullptr;
    }
    RasTestResult r1;
    *server = primary;
    if (!TestExchange(primary, RAS_TEST_PORT, 0, 0, 1, &r1, timeouts)) {
        *server = secondary;
        if (!TestExchange(secondary, RAS_TEST_PORT, 0, 0, 1, &r1, timeouts, true)) {
            return FailureOutcome(RAS_RESULT_UNREACHABLE);
        }
    }
    if (alias != nullptr) {
        *alias = static_cast<char*>(RasMalloc(AAA_OPTION_VALUE_SIZE));
        if (*alias == nullptr) {
            // Without the copy the TCP test of the alias would be skipped
            // and pass unseen.
            RasSetLastError("_RasCheckServer", MODULE, __LINE__, RAS_ERR_FATAL, "malloc failed");
            return RAS_RESULT_ERROR;
        }
        std::memcpy(*alias, r1.alias, AAA_OPTION_VALUE_SIZE);
    }
    // Two exchanges through the alias from the port the first one used: a
    // network that maps that port differently each time shows it here.
    // Every failure counts as a mapping failure.
    RasTestResult r2;
    if (!TestExchange(r1.alias, RAS_TEST_PORT, r1.localPort, 0, 1, &r2, timeouts)) {
        return RAS_RESULT_MAPPING;
    }
    RasTestResult r3;
    if (!TestExchange(r1.alias, RAS_TEST_PORT, r1.localPort, 0, 1, &r3, timeouts)) {
        return RAS_RESULT_MAPPING;
    }
    return r2.port == r3.port ? RAS_RESULT_OK : RAS_RESULT_MAPPING;
}

int _RasCheckUdpPorts(const char* server, const RasTimeouts& timeouts) {
    for (int port : RAS_UDP_PORTS) {
        RasTestResult result;
        if (!TestExchange(server, port, 0, 0, 1, &result, timeouts)) {
            return FailureOutcome(RAS_RESULT_UNREACHABLE);
        }
    }
    return RAS_RESULT_OK;
}

int _RasCheckDelay(const char* server, const RasTimeouts& timeouts) {
    RasTestResult result;
    if (!TestExchange(server, RAS_TEST_PORT, 0, 1, 1, &result, timeouts)) {
        return FailureOutcome(RAS_RESULT_DELAYED_LOST);
    }
    return RAS_RESULT_OK;
}

int _RasCheckTcp443(const char* server, const char* alias, const RasTimeouts& timeouts) {
    RasTestResult result;
    if (alias != nullptr && alias[0] != '\0') {
        if (!TestExchange(alias, RAS_TEST_TCP_PORT, 0, 0, 0, &result, timeouts)) {
            return FailureOutcome(RAS_RESULT_TCP443_ALIAS);
        }
    } else if (t_plan.total > 0) {
        ++t_plan.done;  // no alias to try: the step is skipped, not lost
    }
    if (!TestExchange(server, RAS_TEST_TCP_PORT, 0, 0, 0, &result, timeouts)) {
        return FailureOutcome(RAS_RESULT_TCP443_SERVER);
    }
    return RAS_RESULT_OK;
}

int RasCheckRunWith(const char* primary, const char* secondary, const RasTimeouts& timeouts) {
    PlanScope plan(kBasicPlanExchanges);
    const char* server = nullptr;
    int outcome = _RasCheckServer(primary, secondary, &server, nullptr, timeouts);
    if (outcome != RAS_RESULT_OK) {
        return outcome;
    }
    outcome = _RasCheckUdpPorts(server, timeouts);
    if (outcome != RAS_RESULT_OK) {
        return outcome;
    }
    return _RasCheckDelay(server, timeouts);
}

int RasCheckRunOptionWith(const char* primary, const char* secondary, const RasTimeouts& timeouts) {
    PlanScope plan(kOptionPlanExchanges);
    const char* server = nullptr;
    char* alias = nullptr;
    int outcome = _RasCheckServer(primary, secondary, &server, &alias, timeouts);
    if (outcome == RAS_RESULT_OK) {
        outcome = _RasCheckUdpPorts(server, timeouts);
    }
    if (outcome == RAS_RESULT_OK) {
        outcome = _RasCheckTcp443(server, alias, timeouts);
    }
    RasFree(alias);
    return outcome;
}

int RasCheckRun() {
    return RasCheckRunWith(VEMO_RAS_PRIMARY, VEMO_RAS_SECONDARY);
}

int RasCheckRunOption() {
    return RasCheckRunOptionWith(VEMO_RAS_PRIMARY, VEMO_RAS_SECONDARY);
}

// ---- Web-order report --------------------------------------------------

namespace {

constexpr char WEB_ORDER_AGENT[] = "vemochecker";
constexpr char WEB_ORDER_FORM_HEADER[] = "Content-Type: application/x-www-form-urlencoded";
// The first header buffer; a longer block gets one of its own size.
constexpr size_t WEB_ORDER_HEADER_BUFFER = 512;

}  // namespace

int RasCheckPutResultTo(int outcome, const char* host, int port) {
    const char* body = outcome == RAS_RESULT_OK ? "RAS=OK" : "RAS=NG";
    const std::string url =
        std::string("http://") + host + ":" + std::to_string(port) + RAS_WEB_ORDER_PATH;
    const HttpResponse response = HttpClientPost(url, WEB_ORDER_AGENT, WEB_ORDER_FORM_HEADER, body);

    // The client's system error is the thread's last error for the records
    // below: each of them carries its text (none after a response).
    switch (response.failedStep) {
        case HttpStep::kNone:
            break;
        case HttpStep::kSession:
            errno = response.systemError;
            RasSetLastError("RasCheckPutResult", MODULE, __LINE__, RAS_ERR_FATAL,
                            "InternetOpen failed");
            return 0;
        case HttpStep::kConnect:
            errno = response.systemError;
            RasSetLastError("RasCheckPutResult", MODULE, __LINE__, RAS_ERR_FATAL,
                            "InternetConnect failed");
            return 0;
        case HttpStep::kRequest:
            errno = response.systemError;
            RasSetLastError("RasCheckPutResult", MODULE, __LINE__, RAS_ERR_FATAL,
                            "HttpOpenRequest failed");
            return 0;
        case HttpStep::kSend:
            errno = response.systemError;
            RasSetLastError("RasCheckPutResult", MODULE, __LINE__, RAS_ERR_FATAL,
                            "HttpSendRequest failed: %s", host);
            return 0;
        case HttpStep::kHeaders:
            errno = response.systemError;
            RasSetLastError("RasCheckPutResult", MODULE, __LINE__, RAS_ERR_FATAL,
                            "HttpQueryInfo failed");
            return 0;
    }

    // The header block as text, in the fixed buffer or, when it is longer,
    // in one of its own size.
    char fixed[WEB_ORDER_HEADER_BUFFER];
    char* headers = fixed;
    char* allocated = nullptr;
    const size_t needed = response.rawHeaders.size() + 1;
    if (needed > sizeof fixed) {
        allocated = static_cast<char*>(RasMalloc(needed));
        if (allocated == nullptr) {
            RasSetLastError("RasCheckPutResult", MODULE, __LINE__, RAS_ERR_FATAL, "malloc failed");
            return 0;
        }
        headers = allocated;
    }
    std::memcpy(headers, response.rawHeaders.data(), needed - 1);
    headers[needed - 1] = '\0';

    // Judged by the status line alone.
    char* lineEnd = std::strstr(headers, "\r\n");
    if (lineEnd != nullptr) {
        *lineEnd = '\0';
    }
    int accepted = std::strstr(headers, "HTTP/1.1 200") != nullptr;
    if (!accepted) {
        errno = response.systemError;
        RasSetLastError("RasCheckPutResult", MODULE, __LINE__, RAS_ERR_PROTOCOL, "%s failed: %s",
                        RAS_WEB_ORDER_PATH, headers);
    }
    RasFree(allocated);
    return accepted;
}

int RasCheckPutResult(int outcome) {
    return RasCheckPutResultTo(outcome, VEMO_WEB_ORDER_HOST, RAS_WEB_ORDER_PORT);
}
