// Detects an already installed vemo-box: its HTTP port answers with an
// "X-Vemo-Box:" header. Asked through the system's HTTP client, so the
// desktop's proxy is used, unlike the direct socket probes.
#pragma once

#include <string>

#include "diagnosis/probe_result.h"
#include "events/diagnosis_events.h"
#include "platform/deadline.h"
#include "platform/http_client.h"

// Installed only when the response to GET of the check plan's
// installed-service row (http://<VEMO_BOX_HOST>:8080/) carries the header
// (any value, any status); not otherwise, failures and a request that takes
// longer than timeouts.installedService included. The answer carries the
// proxy the request took, for the run's report. Logs
// nothing about the network; only a client that cannot start at all (its
// libraries missing) leaves its reason in the log, at LOG_ERROR, and a
// proxy in the way its warnings (log/proxy_log.h), both through `events`.
InstalledServiceAnswer CheckInstalledService(DiagnosisEvents& events, const Timeouts& timeouts);

// The same against `url`, with the given client libraries.
InstalledServiceAnswer CheckInstalledServiceAt(const std::string& url, const HttpTimeouts& timeouts,
                                               HttpLibraries& libraries = HttpSystemLibraries(),
                                               DiagnosisEvents& events = NoEvents());
