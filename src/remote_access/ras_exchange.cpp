/*
 * Performs one request and answer with a test server, keeping transport failures apart from
 * unsuitable answers. RunTestExchange builds the request and hands it to Exchange, which tries
 * connect, send and receive up to twice; an answer that arrived is then checked for its status and
 * options. Both stages put their failures on the caller's trail and return the trail's copy.
 */
#include "remote_access/ras_exchange.h"

#include "remote_access/aaa_client.h"
#include "remote_access/failure_trail.h"

namespace {

const char MODULE[] = "rascheck";

// Sends the request and reads the answer, with one more attempt on any
// connect, send or receive failure. Each attempt starts from an empty
// response, so nothing of a failed answer is mistaken for part of the next.
Status Exchange(const char* host, int port, int localPort, bool udp, Milliseconds timeout,
                const std::string& request, AaaResponse& response, RasTestResult& result,
                FailureTrail& trail, const RasAttemptStarted& attemptStarted) {
    Status failed;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attemptStarted) {
            attemptStarted(timeout);
        }
        response = AaaResponse{};
        AaaConnection connection;
        failed = AaaClientConnect(connection, udp, host, port, localPort);
        if (!failed) {
            // Recorded before sending, so the caller learns the local port and address even when
            // the send or receive then fails.
            result.localPort = connection.localPort();
            result.localAddress = connection.localAddress();
            failed = AaaClientSend(connection.socket(), request, timeout);
            if (!failed) {
                // On the second attempt `trail.last()` is the first attempt's failure, added at
                // the end of the previous pass.
                failed = AaaClientRecv(connection.socket(), response, timeout, trail.last());
            }
        }
        if (!failed) {
            return {};
        }
        failed = trail.Add(std::move(*failed));
    }
    return failed;
}

}  // namespace

Status RunTestExchange(const char* host, int port, int localPort, bool delay, RasTestResult& result,
                       bool udp, const ExchangeTimeouts& timeouts, FailureTrail& trail,
                       const RasAttemptStarted& attemptStarted) {
    std::string request = AaaRequestLine();
    if (delay) {
        request += AaaOptionLine("Delay", " on");
    }
    request += "\r\n";
    const Milliseconds timeout = delay ? timeouts.delayed : timeouts.exchange;
    AaaResponse response;
    if (Status failed = Exchange(host, port, localPort, udp, timeout, request, response, result,
                                 trail, attemptStarted)) {
        return failed;
    }
    Status failed;
    std::string portText;
    // A status other than 200 or a missing option is final: the retry loop is already over, so the
    // server is not asked again.
    if (response.status != 200) {
        // The reason is the peer's text: never a format.
        failed = MakeFailure(FailureSite::Here(MODULE), FailureKind::kProtocol, "_AaaTestRun",
                             response.reason);
    } else {
        failed = AaaResponseGetOption(response, "Alias", result.alias);
        if (!failed) {
            failed = AaaResponseGetOption(response, "Port", portText);
        }
    }
    if (failed) {
        return trail.Add(std::move(*failed));
    }
    // Set only once both options were found; a failed exchange leaves `result.port` as the caller
    // had it.
    result.port = AaaParseDecimal(portText);
    return {};
}
