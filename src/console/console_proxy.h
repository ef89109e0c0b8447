// The proxy of the two requests that go through the system's proxy (the
// installed vemo-box check and the web-order report): which setting a run
// would follow (for --targets and the bundle) and what each request met
// (for the JSON report and the bundle).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "events/run_report.h"

// The setting a run would follow now, read from the desktop's settings or
// the variables without loading the HTTP client: a text block for
// --targets, ending with a line end.
std::string ProxyPlanText();
// The same as {"source": ..., "mode": ..., "pac_url": ..., "proxy": ..., "warning": ...}.
nlohmann::ordered_json ProxyPlanJson();

// Each request of the run that went through a proxy or followed a proxy
// setting, from its row of the report: {"request": "installed_service" or
// "web_order", "source", "mode", "proxy" (null: direct), "status" (null:
// no answer through a proxy), "asked_for" (a 407's schemes, or null),
// "warning" (or null)}.
nlohmann::ordered_json ProxyRecordJson(const RunReport& run);
// The same as lines for the bundle's proxy.txt, ending with a line end.
std::string ProxyRecordText(const RunReport& run);
