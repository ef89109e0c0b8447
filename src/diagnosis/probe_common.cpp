#include "diagnosis/probe_common.h"

#include <arpa/inet.h>

#include <new>

#include "diagnosis/probes.h"
#include "platform/error.h"
#include "platform/failure_text.h"
#include "platform/socket_error.h"

std::string ProbeHttpRequest(const char* path) {
    return std::string("GET ") + path + " HTTP/1.0\r\n" +
           "Accept: text/*\r\nUser-Agent: vemochecker\r\n\r\n";
}

Failure ProbeFailure(FailureKind kind, const char* operation, unsigned line, const char* message) {
    return MakeFailure(FailureSite{kProbesUnit, line}, kind, operation, message);
}

std::string ProbeErrorText(const Failure& failure, size_t size) {
    std::string text = FailureText(failure);
    if (size > 0 && text.size() > size - 1) {
        text.resize(size - 1);  // what the buffer holds
    }
    return text;
}

std::unique_ptr<char[]> AllocateProbeBuffers(ProbeHttpSocket& socket) {
    std::unique_ptr<char[]> work(new (std::nothrow) char[kProbeWorkBufferSize]());
    if (!work) {
        throw OutOfMemory();
    }
    AttachProbeReceiveBuffer(socket);
    return work;
}

void AttachProbeReceiveBuffer(ProbeHttpSocket& socket) {
    std::unique_ptr<char[]> receive(new (std::nothrow) char[ProbeHttpSocket::kReceiveBufferSize]);
    if (!receive) {
        throw OutOfMemory();
    }
    socket.AttachReceiveBuffer(std::move(receive));
}

Result<ProbeAddress> ProbeServerAddress(const char* host, int port) {
    if (IsNumericAddress(host)) {
        ProbeAddress numeric;
        numeric.address.sin_family = AF_INET;
        numeric.address.sin_port = htons(static_cast<uint16_t>(port & 0xFFFF));
        numeric.address.sin_addr.s_addr = inet_addr(host);
        return numeric;
    }
    Result<sockaddr_in> resolved = ProbeSocket::ResolveAddress(host, port);
    if (!resolved) {
        return resolved.failure();
    }
    return ProbeAddress{resolved.value(), true};
}

ProbeResult NameFailureResult(const Failure& failure, size_t size) {
    const ProbeOutcome outcome = failure.socketError == WSANO_DATA ? ProbeOutcome::kNoAddressRecord
                                                                   : ProbeOutcome::kNotResolved;
    return ProbeResult{outcome, failure, ProbeErrorText(failure, size)};
}

namespace {

ProbeOutcome SocketFailureOutcome(int socketError, ProbeErrorDetail detail) {
    const bool http = detail == ProbeErrorDetail::kHttp;
    switch (socketError) {
        case WSAETIMEDOUT:
            return ProbeOutcome::kTimeout;
        case WSAECONNABORTED:
            return ProbeOutcome::kAborted;
        case WSAEHOSTUNREACH:
            return http ? ProbeOutcome::kUnreachable : ProbeOutcome::kOtherError;
        case WSAECONNRESET:
            return http ? ProbeOutcome::kReset : ProbeOutcome::kOtherError;
        case WSAECONNREFUSED:
            return http ? ProbeOutcome::kRefused : ProbeOutcome::kOtherError;
        default:
            return ProbeOutcome::kOtherError;
    }
}

}  // namespace

ProbeResult SocketFailureResult(const Failure& failure, size_t size, ProbeSocket& socket,
                                ProbeErrorDetail detail) {
    static_cast<void>(socket.Close());  // the probe already reports a failure
    return ProbeResult{SocketFailureOutcome(failure.socketError, detail), failure,
                       ProbeErrorText(failure, size)};
}

ProbeResult ClosedWith(ProbeResult result, size_t size, ProbeSocket& socket,
                       ProbeErrorDetail detail) {
    if (const Status closed = socket.Close()) {
        return SocketFailureResult(*closed, size, socket, detail);
    }
    return result;
}
