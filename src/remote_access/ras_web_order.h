// The report of the basic plan's outcome to the web-order endpoint.
#pragma once

#include "platform/deadline.h"
#include "platform/http_client.h"

constexpr int RAS_WEB_ORDER_PORT = 8080;
constexpr char RAS_WEB_ORDER_PATH[] = "/web-order/vemochecker.php";

// Reports "RAS=OK" (outcome RAS_RESULT_OK) or "RAS=NG" (any other) to the
// built-in web-order host. True when the answer's status line contains
// "HTTP/1.1 200", else false with the failure recorded. The request is
// bounded by `timeouts`.
bool RasCheckPutResult(int outcome, const HttpTimeouts& timeouts);
// The same report to host:port, with the given client libraries.
bool RasCheckPutResultTo(int outcome, const char* host, int port, const HttpTimeouts& timeouts,
                         HttpLibraries& libraries = HttpSystemLibraries());
