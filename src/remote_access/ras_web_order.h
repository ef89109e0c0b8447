// The report of the basic plan's outcome to the web-order endpoint.
#pragma once

#include "platform/deadline.h"
#include "platform/http_client.h"
#include "remote_access/ras_error.h"

// Reports "RAS=OK" (outcome RAS_RESULT_OK) or "RAS=NG" (any other) to the
// web-order row of the check plan (its host, port and path). Passes when the answer's status line
// contains "HTTP/1.1 200". The request is bounded by `timeouts`.
RasStatus RasCheckPutResult(int outcome, const HttpTimeouts& timeouts);
// The same report to host:port (the plan's path), with the given client
// libraries.
RasStatus RasCheckPutResultTo(int outcome, const char* host, int port, const HttpTimeouts& timeouts,
                              HttpLibraries& libraries = HttpSystemLibraries());
