// The name-resolution and plain HTTP probes.
#include <cstring>
#include <iterator>

#include "diagnosis/diagnosis_run.h"
#include "diagnosis/probe_common.h"
#include "diagnosis/probes.h"
#include "diagnosis/probe_socket.h"
#include "events/diagnosis_events.h"
#include "log/log_file.h"
#include "platform/endpoints.h"
#include "platform/error.h"
#include "platform/socket_error.h"

namespace {

// Name resolution hands out at most this much of the exception's text.
constexpr size_t kNameErrorTextSize = 1024;

void Info(DiagnosisEvents& events, const std::string& text) {
    LogLine(events, LOG_INFO, text);
}

// Drops every CR LF pair (one pass); a lone CR or LF stays.
std::string WithoutCrLf(const std::string& text) {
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

int CheckNameResolution(DiagnosisEvents& events, std::string& errorText) {
    static const std::vector<std::string> hosts = PlanHosts(DiagnosisStage::kNameResolution);
    std::vector<const char*> names;
    for (const std::string& host : hosts) {
        names.push_back(host.c_str());
    }
    return CheckNameResolutionOf(names, events, errorText);
}

int CheckNameResolutionOf(std::span<const char* const> names, DiagnosisEvents& events,
                          std::string& errorText) {
    for (const char* name : names) {
        events.TargetChosen({"dns", name, kDnsPort});
        try {
            ProbeSocket::ResolveAddress(name, 0);  // the address itself is not needed
        } catch (const SocketError& e) {
            char message[kNameErrorTextSize];
            CopyExceptionText(e, message, sizeof message, errorText);
            return ProbeNameResult(e.socketError());
        }
    }
    return probe_result::kSuccess;
}

int ConnectNocServerHttp(const char* host, const char* port, const char* path,
                         DiagnosisEvents& events, std::string& errorText,
                         const Timeouts& timeouts) {
    ProbeHttpSocket socket(timeouts);
    ProbeSocketGuard guard(socket);
    std::unique_ptr<char[]> work;
    try {
        work = AllocateProbeBuffers(socket);
        socket.Create();

        sockaddr_in address{};
        bool resolved = false;
        try {
            address = ProbeServerAddress(host, port, resolved);
        } catch (const SocketError& e) {
            // Only the resolution gives 1 or 2; later failures go by their code.
            CopyExceptionText(e, work.get(), kProbeWorkBufferSize, errorText);
            socket.Close();
            return ProbeNameResult(e.socketError());
        }
        if (resolved) {
            Info(events, std::string("Address resolution for ") + host + " is succeeded.");
        }

        const std::string request = ProbeHttpRequest(path);
        socket.Connect(address);
        Info(events, "Connection was established.");

        const int length = static_cast<int>(request.size());
        int sent = 0;
        while (sent < length) {
            sent += socket.Send(request.data() + sent, length - sent);
        }
        Info(events, "Request header is [" + request + "] " + std::to_string(sent) + " bytes.");

        socket.StartResponse();
        Info(events, "Responce header is [");
        for (;;) {
            const int n = socket.ReceiveLine(work.get());
            Info(events, WithoutCrLf("[" + std::string(work.get()) + "] " + std::to_string(n) + " bytes."));
            if (n == 2 && work[0] == '\r' && work[1] == '\n') {
                break;  // a bare LF line does not end the header
            }
        }
        Info(events, "]");

        // The last byte stays free for the NUL.
        const int n = socket.ReceiveRest(work.get(), kProbeWorkBufferSize - 1);
        if (n == 0) {
            errorText = ProbeErrorText("No data read", __LINE__);
            socket.Close();
            return probe_result::kNoData;
        }
        work[n] = '\0';
        // As text: a NUL in the body ends what is shown, not the count.
        Info(events, "Entity body is [" + std::string(work.get()) + "] " + std::to_string(n) + " bytes.");
        socket.Close();
        return probe_result::kSuccess;
    } catch (const SocketError& e) {
        return ProbeSocketFailure(e, work.get(), kProbeWorkBufferSize, errorText, socket,
                                  ProbeErrorDetail::kHttp);
    } catch (...) {
        events.InternalError(CurrentErrorCode());
        CloseQuietly(socket);
        return probe_result::kOtherError;
    }
}
