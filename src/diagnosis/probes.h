// The socket probes of the basic diagnosis (unit VemoCheckerDoc). Each one
// returns a ProbeResult (diagnosis/probe_result.h): the outcome, the failure
// behind it and its error text; network failures are never raised.
// Production code calls the probes with the built-in targets and the
// program's time-outs; the variants that take their targets are there for
// tests, and every probe that waits takes its time-outs from the caller.
#pragma once

#include <span>
#include <string>

#include "diagnosis/probe_result.h"
#include "events/check_plan.h"
#include "events/diagnosis_events.h"
#include "platform/deadline.h"
#include "platform/endpoints.h"
#include "platform/tls_library.h"

// Unit name that the location of every failure found by the probes carries.
inline constexpr char kProbesUnit[] = "VemoCheckerDoc";

// Name resolution of the check plan's external host names, tried in its
// order (events/check_plan.h): success when all
// resolve; otherwise stops at the first failure, 1 for error 11004 and 2
// for any other error, with the socket error text; with the name that
// failed, else the last one.
NameResolutionResult CheckNameResolution();
NameResolutionResult CheckNameResolutionOf(std::span<const char* const> names);

// One HTTP/1.0 GET without a proxy, every step logged. 0 when the response
// has a body of at least one byte. The catch-all path reports an internal
// error to `events` and returns 255. Waits: connect, send, receive, and
// response for the whole answer.
ProbeResult ConnectNocServerHttp(const char* host, int port, const char* path,
                                 DiagnosisEvents& events, const Timeouts& timeouts);

// The same GET over TLS 1.2 (no server name, no verification); reads what
// the server sends until it closes, at most 65,535 bytes, and logs the
// cipher and the server certificate. 0 when all of that is done; 8, 9 or 10
// when the handshake, the write or the read fails (also after tlsWait of
// silence, or once the exchange has taken tlsExchange); -1 after the internal
// error of the catch-all path.
// OpenSSL is loaded by the first call; one that cannot be loaded fails the
// check with 255 and the loader's reason.
ProbeResult ConnectNocServerHttps(const char* host, int port, const char* path,
                                  DiagnosisEvents& events, const Timeouts& timeouts,
                                  const TlsLibrary& ssl = TlsSystemLibrary());

// Connects to host:port (a dotted address, never resolved) and closes again
// at once without sending anything. 0 when connected; 3 for a time-out, 4
// for an aborted connection, 255 for any other error (a refusal included);
// -1 after the internal error of the catch-all path. A close that fails
// after the connection is no result of the check: -1 with the close's
// failure, which the engine reports as an internal error. Waits: connect.
ProbeResult ConnectNocServerTcp(const char* host, int port, DiagnosisEvents& events,
                                const Timeouts& timeouts);
