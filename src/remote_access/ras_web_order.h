// The report of the basic plan's outcome to the web-order endpoint.
#pragma once

#include "platform/deadline.h"
#include "platform/http_client.h"
#include "remote_access/ras_error.h"

constexpr int RAS_WEB_ORDER_PORT = 8080;
constexpr char RAS_WEB_ORDER_PATH[] = "/web-order/vemochecker.php";

// Reports "RAS=OK" (outcome RAS_RESULT_OK) or "RAS=NG" (any other) to the
// built-in web-order host. Passes when the answer's status line contains
// "HTTP/1.1 200". The request is bounded by `timeouts`.
RasStatus RasCheckPutResult(int outcome, const HttpTimeouts& timeouts);
// The same report to host:port, with the given client libraries.
RasStatus RasCheckPutResultTo(int outcome, const char* host, int port,
                              const HttpTimeouts& timeouts,
                              HttpLibraries& libraries = HttpSystemLibraries());
