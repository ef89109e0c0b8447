// The name-resolution and plain HTTP probes.
#include <cstring>
#include <iterator>

#include "diagnosis/diagnosis_run.h"
#include "diagnosis/probe_common.h"
#include "diagnosis/probe_socket.h"
#include "diagnosis/probes.h"
#include "events/diagnosis_events.h"
#include "log/log_file.h"
#include "platform/endpoints.h"
#include "platform/error.h"
#include "platform/socket_error.h"

namespace {

// Name resolution hands out at most this much of the failure's text.
constexpr size_t kNameErrorTextSize = 1024;

void Info(DiagnosisEvents& events, const std::string& text) {
    LogLine(events, LOG_INFO, text);
}

// Drops every CR LF pair (one pass); a lone CR or LF stays.
std::string WithoutCrLf(const std::string& text) {
    // The pass does not look again at what it has joined: CR CR LF LF loses its middle pair and
    // comes out as CR LF.
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            ++i;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace

NameResolutionResult CheckNameResolution() {
    // Static, so the list is built on the first call only and the pointers taken from it below
    // stay valid after the return.
    static const std::vector<std::string> hosts = PlanHosts(DiagnosisStage::kNameResolution);
    std::vector<const char*> names;
    for (const std::string& host : hosts) {
        names.push_back(host.c_str());
    }
    return CheckNameResolutionOf(names);
}

NameResolutionResult CheckNameResolutionOf(std::span<const char* const> names) {
    NameResolutionResult result;
    for (const char* name : names) {
        // Set before the lookup, so that a failure leaves the name that caused it here. An empty
        // list leaves no name and counts as success.
        result.lastName = DiagnosisTarget{"dns", name, kDnsPort};
        // The address itself is not needed.
        const Result<sockaddr_in> resolved = ProbeSocket::ResolveAddress(name, 0);
        if (!resolved) {
            result.probe = NameFailureResult(resolved.failure(), kNameErrorTextSize);
            break;
        }
    }
    return result;
}

ProbeResult ConnectNocServerHttp(const char* host, int port, const char* path,
                                 DiagnosisEvents& events, const Timeouts& timeouts) {
    // Declared outside the try block: the lambdas refer to it, and after an exception its
    // destructor still closes the descriptor.
    ProbeHttpSocket socket(timeouts);
    constexpr auto kDetail = ProbeErrorDetail::kHttp;
    auto failed = [&socket](const Failure& failure) {
        return SocketFailureResult(failure, kProbeWorkBufferSize, socket, kDetail);
    };
    // For results whose outcome is already chosen; failed() instead derives the outcome from the
    // failure.
    auto closedWith = [&socket](ProbeResult result) {
        return ClosedWith(std::move(result), kProbeWorkBufferSize, socket, kDetail);
    };
    try {
        // Comes before the first ReceiveLine, which asserts that a receive buffer is attached.
        std::unique_ptr<char[]> work = AllocateProbeBuffers(socket);
        // A Status is empty on success, so this branch and the one after Connect run only on
        // failure.
        if (const Status created = socket.Create()) {
            return failed(*created);
        }

        const Result<ProbeAddress> address = ProbeServerAddress(host, port);
        if (!address) {
            // Only the resolution gives 1 or 2; later failures go by their code.
            return closedWith(NameFailureResult(address.failure(), kProbeWorkBufferSize));
        }
        if (address.value().resolved) {
            Info(events, std::string("Address resolution for ") + host + " is succeeded.");
        }

        const std::string request = ProbeHttpRequest(path);
        if (const Status connected = socket.Connect(address.value().address)) {
            return failed(*connected);
        }
        Info(events, "Connection was established.");

        const int length = static_cast<int>(request.size());
        int sent = 0;
        // Send may take only part: if 60 of 100 bytes go out, the next call starts at offset 60
        // with 40 left. Each call has its own send wait.
        while (sent < length) {
            const Result<int> n = socket.Send(request.data() + sent, length - sent);
            if (!n) {
                return failed(n.failure());
            }
            sent += n.value();
        }
        Info(events, "Request header is [" + request + "] " + std::to_string(sent) + " bytes.");

        // Started after the request is out, so sending uses up none of the answer's time. The one
        // deadline covers header and body together.
        socket.StartResponse();
        Info(events, "Responce header is [");
        // Ends at the empty CR LF line or at a failure. A peer that closes before that line is a
        // failure here, not the no-data outcome below.
        for (;;) {
            const Result<int> n = socket.ReceiveLine(work.get());
            if (!n) {
                return failed(n.failure());
            }
            // The count still includes the line end that is dropped from the text: "Server: x"
            // with its CR LF is logged as "[Server: x] 11 bytes."
            Info(events, WithoutCrLf("[" + std::string(work.get()) + "] " +
                                     std::to_string(n.value()) + " bytes."));
            if (n.value() == 2 && work[0] == '\r' && work[1] == '\n') {
                break;  // a bare LF line does not end the header
            }
        }
        Info(events, "]");

        // The last byte stays free for the NUL.
        const Result<int> body = socket.ReceiveRest(work.get(), kProbeWorkBufferSize - 1);
        // A receive that fails or times out fails the check even when part of the body has
        // arrived; only the peer's close or a full buffer ends the body normally.
        if (!body) {
            return failed(body.failure());
        }
        const int n = body.value();
        // The header was complete, but the peer closed without sending a byte after it.
        if (n == 0) {
            const Failure noData =
                ProbeFailure(FailureKind::kProtocol, "recv", 113, "No data read");
            return closedWith(ProbeResult{ProbeOutcome::kNoData, noData,
                                          ProbeErrorText(noData, kProbeWorkBufferSize)});
        }
        work[n] = '\0';
        // As text: a NUL in the body ends what is shown, not the count.
        Info(events,
             "Entity body is [" + std::string(work.get()) + "] " + std::to_string(n) + " bytes.");
        return closedWith({});
    } catch (...) {
        // The event carries the cause, so the result has neither failure nor text. Unlike the
        // HTTPS probe, which returns -1 here, this one returns 255.
        events.InternalError(CurrentErrorCause());
        return ProbeResult{ProbeOutcome::kOtherError, std::nullopt, {}};
    }
}
