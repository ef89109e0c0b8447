// The log's warning entries about the proxy of a request made through the
// system's HTTP client: what a support engineer needs when a company's
// proxy stood in the way. Only their texts are made here; the step that
// made the request writes them through its run's sink.
#pragma once

#include <string>
#include <vector>

#include "platform/http_client.h"

// The texts (without line end) of the LOG_WARNING entries for a response,
// in the order they are written: an answer of the proxy settings that
// could not be used, a proxy that refused the request (407, with the
// schemes it asked for) and a proxy that gave no answer at all. None for a
// request that went as set. Never a credential.
std::vector<std::string> HttpProxyWarnings(const HttpResponse& response);
