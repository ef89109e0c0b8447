// The service-port probe: may a TCP connection to the port be opened at all?
#include <arpa/inet.h>

#include <cstdint>

#include "diagnosis/diagnosis_run.h"
#include "diagnosis/probe_common.h"
#include "diagnosis/probe_socket.h"
#include "diagnosis/probes.h"
#include "platform/error.h"
#include "platform/socket_error.h"

namespace {

// The failure's text reaches the caller through a buffer of this size.
constexpr size_t kPortErrorTextSize = 1024;

}  // namespace

ProbeResult ConnectNocServerTcp(const char* host, int port, DiagnosisEvents& events,
                                const Timeouts& timeouts) {
    ProbeHttpSocket socket(timeouts);
    try {
        AttachProbeReceiveBuffer(socket);
        // Always taken as a dotted address: a name becomes INADDR_NONE and
        // the connection attempt fails by its own error.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port & 0xFFFF));
        address.sin_addr.s_addr = inet_addr(host);
        Status failed = socket.Create();
        if (!failed) {
            failed = socket.Connect(address);
        }
        if (failed) {
            return SocketFailureResult(*failed, kPortErrorTextSize, socket,
                                       ProbeErrorDetail::kBasic);
        }
    } catch (...) {
        events.InternalError(CurrentErrorCause());
        return ProbeResult{ProbeOutcome::kUnexpected, std::nullopt, {}};
    }
    // Nothing is sent: the connection itself is the answer. A failure to
    // close is not a result of this probe; the engine reports it.
    if (const Status closed = socket.Close()) {
        return ProbeResult{ProbeOutcome::kUnexpected, closed, {}};
    }
    return {};
}
