#include "diagnosis/probe_common.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <new>

#include "diagnosis/diagnosis_run.h"
#include "diagnosis/probes.h"
#include "platform/error.h"
#include "platform/socket_error.h"

std::string ProbeHttpRequest(const char* path) {
    return std::string("GET ") + path + " HTTP/1.0\r\n" +
           "Accept: text/*\r\nUser-Agent: vemochecker\r\n\r\n";
}

std::string ProbeErrorText(const char* text, int line) {
    return std::string(text) + " (" + kProbesUnit + ":" + std::to_string(line) + ")\n";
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

void CopyExceptionText(const SocketError& e, char* buffer, size_t size, std::string& out) {
    out = e.what();
    if (buffer != nullptr && size > 0 && out.size() > size - 1) {
        out.resize(size - 1);  // what the buffer holds
    }
}

int ProbeSocketFailure(const SocketError& e, char* buffer, size_t size,
                       std::string& errorText, ProbeSocket& socket, ProbeErrorDetail detail) {
    CopyExceptionText(e, buffer, size, errorText);
    CloseQuietly(socket);
    switch (e.socketError()) {
        case WSAETIMEDOUT:
            return probe_result::kTimeout;
        case WSAECONNABORTED:
            return probe_result::kAborted;
        case WSAEHOSTUNREACH:
            return detail == ProbeErrorDetail::kHttp ? probe_result::kUnreachable
                                                     : probe_result::kOtherError;
        case WSAECONNRESET:
            return detail == ProbeErrorDetail::kHttp ? probe_result::kReset
                                                     : probe_result::kOtherError;
        case WSAECONNREFUSED:
            return detail == ProbeErrorDetail::kHttp ? probe_result::kRefused
                                                     : probe_result::kOtherError;
        default:
            return probe_result::kOtherError;
    }
}

sockaddr_in ProbeServerAddress(const char* host, const char* port, bool& resolved) {
    const long portNumber = std::atol(port);
    if (IsNumericAddress(host)) {
        resolved = false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(portNumber & 0xFFFF));
        address.sin_addr.s_addr = inet_addr(host);
        return address;
    }
    sockaddr_in address = ProbeSocket::ResolveAddress(host, portNumber);
    resolved = true;
    return address;
}

int ProbeNameResult(int socketError) {
    return socketError == WSANO_DATA ? probe_result::kNoAddressRecord : probe_result::kNotResolved;
}

void CloseQuietly(ProbeSocket& socket) noexcept {
    try {
        socket.Close();
    } catch (const SocketError&) {
        // The handle is gone either way (Close forgets it).
    }
}
