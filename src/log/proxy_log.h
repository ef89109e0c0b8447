// The log's warning entries about the proxy of a request made through the
// system's HTTP client: what a support engineer needs when a company's
// proxy stood in the way.
#pragma once

#include "platform/http_client.h"

// Writes, at LOG_WARNING, an answer of the proxy settings that could not be
// used, a proxy that refused the request (407, with the schemes it asked
// for) and a proxy that gave no answer at all. Nothing for a request that
// went as set. Never writes a credential.
void LogHttpProxyWarnings(const HttpResponse& response);
