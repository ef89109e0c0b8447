#include "remote_access/rascheck.h"

#include <initializer_list>

#include "remote_access/ras_error.h"

namespace {

const char MODULE[] = "rascheck";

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
int Exchange(const char* host, int port, int localPort, int udp, int timeout, AaaRequest* request,
             AaaResponse* response, RasTestResult* result) {
    for (int attempt = 0; attempt < 2; ++attempt) {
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
                int udp, AaaRequest* request, AaaResponse* response) {
    if (!AaaRequestNew(request) || !AaaResponseNew(response)) {
        return 0;
    }
    if (delay && !AaaRequestAddOption(request, "Delay", " on")) {
        return 0;
    }
    if (!StringUpdate(request->text, "\r\n", 2)) {
        return 0;
    }
    const int timeout = delay ? RAS_TIMEOUT_DELAYED : RAS_TIMEOUT;
    if (!Exchange(host, port, localPort, udp, timeout, request, response, result)) {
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
                int udp) {
    AaaRequest request{};
    AaaResponse response{};
    int passed = RunExchange(host, port, localPort, delay, result, udp, &request, &response);
    AaaRequestFree(&request);
    AaaResponseFree(&response);
    return passed;
}
