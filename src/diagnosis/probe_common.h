// Helpers that the socket probes share (unit VemoCheckerDoc).
#pragma once

#include <netinet/in.h>

#include <memory>
#include <string>

#include "diagnosis/probe_socket.h"

// Size of a probe's work buffer (response lines, body, exception text).
inline constexpr int kProbeWorkBufferSize = 65536;

// "GET <path> HTTP/1.0" and the fixed headers; no Host header.
std::string ProbeHttpRequest(const char* path);

// "text (VemoCheckerDoc:line)\n".
std::string ProbeErrorText(const char* text, int line);

// The zero-filled work buffer and the socket's receive buffer. When either
// cannot be had: OutOfMemory() is thrown.
std::unique_ptr<char[]> AllocateProbeBuffers(ProbeHttpSocket& socket);
// The socket's receive buffer alone (probes that only connect), with the
// same failure.
void AttachProbeReceiveBuffer(ProbeHttpSocket& socket);

// Copies the exception's text through `buffer` (size bytes, so cut to
// size - 1 bytes) into out.
void CopyExceptionText(const SocketError& e, char* buffer, size_t size, std::string& out);

// Numeric host: the dotted address as it is; otherwise resolved (raises
// SocketError). resolved tells which way it went.
sockaddr_in ProbeServerAddress(const char* host, const char* port, bool& resolved);

// The result of a name that did not resolve: 1 for 11004, else 2.
int ProbeNameResult(int socketError);

// Which socket errors a probe tells apart: every probe gives 3 for 10060
// and 4 for 10053; the plain HTTP probe also 5, 6 and 16 for 10065, 10054
// and 10061. Anything else is 255.
enum class ProbeErrorDetail { kBasic, kHttp };

// A probe's handling of a raised socket error: the message into errorText
// (through `buffer` of `size` bytes), the socket closed, the result.
int ProbeSocketFailure(const SocketError& e, char* buffer, size_t size,
                       std::string& errorText, ProbeSocket& socket, ProbeErrorDetail detail);

// Closes on a failure path: the probe is already reporting a failure, and a
// second one from the close must not escape it.
void CloseQuietly(ProbeSocket& socket) noexcept;

// Closes the socket when it leaves scope still open: even an error raised
// while a failure is being handled leaves no descriptor behind.
class ProbeSocketGuard {
public:
    explicit ProbeSocketGuard(ProbeSocket& socket) : socket_(socket) {}
    ~ProbeSocketGuard() { CloseQuietly(socket_); }
    ProbeSocketGuard(const ProbeSocketGuard&) = delete;
    ProbeSocketGuard& operator=(const ProbeSocketGuard&) = delete;

private:
    ProbeSocket& socket_;
};
