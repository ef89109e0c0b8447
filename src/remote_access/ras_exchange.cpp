#include "remote_access/ras_exchange.h"

#include "remote_access/aaa_client.h"
#include "remote_access/ras_error.h"

namespace {

const char MODULE[] = "rascheck";

// Sends the request and reads the answer, with one more attempt on any
// connect, send or receive failure. Each attempt starts from an empty
// response, so nothing of a failed answer is mistaken for part of the next.
bool Exchange(const char* host, int port, int localPort, bool udp, Milliseconds timeout,
              const std::string& request, AaaResponse& response, RasTestResult& result,
              const RasAttemptStarted& attemptStarted) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attemptStarted) {
            attemptStarted(timeout);
        }
        response = AaaResponse{};
        AaaConnection connection;
        if (!AaaClientConnect(connection, udp, host, port, localPort)) {
            continue;
        }
        result.localPort = connection.localPort();
        if (AaaClientSend(connection.socket(), request, timeout) &&
            AaaClientRecv(connection.socket(), response, timeout)) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool RunTestExchange(const char* host, int port, int localPort, bool delay, RasTestResult& result,
                     bool udp, const ExchangeTimeouts& timeouts,
                     const RasAttemptStarted& attemptStarted) {
    std::string request = AaaRequestLine();
    if (delay) {
        request += AaaOptionLine("Delay", " on");
    }
    request += "\r\n";
    const Milliseconds timeout = delay ? timeouts.delayed : timeouts.exchange;
    AaaResponse response;
    if (!Exchange(host, port, localPort, udp, timeout, request, response, result, attemptStarted)) {
        return false;
    }
    if (response.status != 200) {
        // The reason is the peer's text: never a format.
        RasSetLastError("_AaaTestRun", MODULE, RasSite::Here(), RAS_ERR_PROTOCOL, "%s",
                        response.reason.c_str());
        return false;
    }
    std::string portText;
    if (!AaaResponseGetOption(response, "Alias", result.alias) ||
        !AaaResponseGetOption(response, "Port", portText)) {
        return false;
    }
    result.port = AaaParseDecimal(portText);
    return true;
}
