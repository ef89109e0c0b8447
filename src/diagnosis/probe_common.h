// Helpers that the socket probes share (unit VemoCheckerDoc).
#pragma once

#include <netinet/in.h>

#include <memory>
#include <string>

#include "diagnosis/probe_result.h"
#include "diagnosis/probe_socket.h"
#include "platform/failure.h"

// Size of a probe's work buffer (response lines, body, error text).
inline constexpr int kProbeWorkBufferSize = 65536;

// "GET <path> HTTP/1.0" and the fixed headers; no Host header.
std::string ProbeHttpRequest(const char* path);

// A failure found by a probe itself rather than by a socket call: shown as
// "message (VemoCheckerDoc:line)\n", `line` fixed at each call.
Failure ProbeFailure(FailureKind kind, const char* operation, unsigned line, const char* message);

// The error text of a failure as a probe hands it out: FailureText
// (platform/failure_text.h) cut to what a buffer of `size` bytes holds with
// its NUL, as the probes have always cut it.
std::string ProbeErrorText(const Failure& failure, size_t size);

// The zero-filled work buffer and the socket's receive buffer. When either
// cannot be had: OutOfMemory() is thrown.
std::unique_ptr<char[]> AllocateProbeBuffers(ProbeHttpSocket& socket);
// The socket's receive buffer alone (probes that only connect), with the
// same failure.
void AttachProbeReceiveBuffer(ProbeHttpSocket& socket);

// Where a probe connects to.
struct ProbeAddress {
    sockaddr_in address{};
    bool resolved = false;  // a name was looked up (not a dotted address)
};

// Numeric host: the dotted address as it is; otherwise resolved. The port's
// low 16 bits are used.
Result<ProbeAddress> ProbeServerAddress(const char* host, int port);

// A name that did not resolve: 1 for 11004, else 2, with the failure's text
// cut to `size`.
ProbeResult NameFailureResult(const Failure& failure, size_t size);

// Which socket errors a probe tells apart: every probe gives 3 for 10060
// and 4 for 10053; the plain HTTP probe also 5, 6 and 16 for 10065, 10054
// and 10061. Anything else is 255.
enum class ProbeErrorDetail { kBasic, kHttp };

// A probe's end at a failed socket call: the socket closed (a second
// failure from the close is not the probe's result), the outcome of the
// failure's number, its text cut to `size`.
ProbeResult SocketFailureResult(const Failure& failure, size_t size, ProbeSocket& socket,
                                ProbeErrorDetail detail);

// Closes the socket and ends with `result`; a close that fails ends the
// probe with that failure instead, as any failed socket call would.
ProbeResult ClosedWith(ProbeResult result, size_t size, ProbeSocket& socket,
                       ProbeErrorDetail detail);
