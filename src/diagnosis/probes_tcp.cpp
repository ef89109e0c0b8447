// The service-port probe: may a TCP connection to the port be opened at all?
#include <arpa/inet.h>

#include <cstdint>
#include <cstdlib>

#include "diagnosis/diagnosis_run.h"
#include "diagnosis/probe_common.h"
#include "diagnosis/probes.h"
#include "diagnosis/probe_socket.h"
#include "platform/error.h"
#include "platform/socket_error.h"

namespace {

// The exception's text reaches the caller through a buffer of this size.
constexpr size_t kPortErrorTextSize = 1024;

}  // namespace

int ConnectNocServerTcp(const char* host, const char* port, DiagnosisEvents& events,
                        std::string& errorText, const Timeouts& timeouts) {
    ProbeHttpSocket socket(timeouts);
    ProbeSocketGuard guard(socket);
    try {
        AttachProbeReceiveBuffer(socket);
        socket.Create();
        // Always taken as a dotted address: a name becomes INADDR_NONE and
        // the connection attempt fails by its own error.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(std::atol(port) & 0xFFFF));
        address.sin_addr.s_addr = inet_addr(host);
        socket.Connect(address);
    } catch (const SocketError& e) {
        char message[kPortErrorTextSize];
        return ProbeSocketFailure(e, message, sizeof message, errorText, socket,
                                  ProbeErrorDetail::kBasic);
    } catch (...) {
        events.InternalError(CurrentErrorCode());
        CloseQuietly(socket);
        return probe_result::kUnexpected;
    }
    // Nothing is sent: the connection itself is the answer. A failure to
    // close is not a result of this probe; it goes to the caller.
    socket.Close();
    return probe_result::kSuccess;
}
