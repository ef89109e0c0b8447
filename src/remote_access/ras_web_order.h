// The report of the basic plan's outcome to the web-order endpoint.
#pragma once

#include "events/diagnosis_events.h"
#include "platform/deadline.h"
#include "platform/http_client.h"
#include "remote_access/failure_trail.h"

// What the report to web order met: why it failed, if it did, and the proxy
// its request took with what the proxy answered.
struct WebOrderAnswer {
    Status failure;
    HttpProxyUse proxy;
};

// Reports "RAS=OK" (outcome kRemoteAccessPassed) or "RAS=NG" (any other) to the
// web-order row of the check plan (its host, port and path). Passes when the answer's status line
// contains "HTTP/1.1 200". The request is bounded by `timeouts`; the
// warnings about a proxy in the way go to `events`, the run's sink.
WebOrderAnswer RasCheckPutResult(int outcome, const HttpTimeouts& timeouts,
                                 DiagnosisEvents& events);
// The same report to host:port (the plan's path), with the given client
// libraries.
WebOrderAnswer RasCheckPutResultTo(int outcome, const char* host, int port,
                                   const HttpTimeouts& timeouts, DiagnosisEvents& events,
                                   HttpLibraries& libraries = HttpSystemLibraries());
