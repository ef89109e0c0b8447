// The proxy's part of --targets, the JSON and the bundle. OBSERVABLE:
// scripts and support read its lines and keys; keep them as they are.
#include "console/console_proxy.h"

#include <vector>

#include "platform/http_client.h"
#include "platform/proxy_settings.h"

namespace {

using Json = nlohmann::ordered_json;

// The rows of the run's requests that went through a proxy or followed a
// proxy setting, in the run's order.
std::vector<const StageReport*> Proxied(const RunReport& run) {
    // The pointers lead into `run.stages`, so they hold only while the report lives and its stages
    // are not added to or removed.
    std::vector<const StageReport*> rows;
    for (const StageReport& stage : run.stages) {
        // A request that went direct without a warning is left out, even when it has a proxy
        // record.
        if (stage.proxy && (!stage.proxy->proxy.empty() || !stage.proxy->warning.empty())) {
            rows.push_back(&stage);
        }
    }
    return rows;
}

// Gives scripts null for a value that is not there, instead of an empty string.
Json TextOrNull(const std::string& text) {
    return text.empty() ? Json(nullptr) : Json(text);
}

}  // namespace

std::string ProxyPlanText() {
    const ProxyPlan plan = ReadProxyPlan();
    const ProxySettings& s = plan.settings;
    std::string text = "proxy of the installed vemo-box check and the web-order report: ";
    // Placed before the test for "none", so that a setting that could not be read is told even
    // when no proxy was found.
    if (!plan.unread.empty()) {
        text += "warning: " + plan.unread + "; ";
    }
    if (s.source == "none") {
        return text + "none (no desktop setting, no proxy variable)\n";
    }
    text += "from " + s.source + " (" + s.mode + ")";
    // With a script, the proxy is not known until the request is made, so these two modes name no
    // proxy. Only the remaining modes print an address, or "direct" when there is none.
    if (s.mode == "pac") {
        text += ", the script " + s.pacUrl + " decides at the request";
    } else if (s.mode == "wpad") {
        text += ", a script found on the network (WPAD) decides at the request";
    } else if (!s.proxy.empty()) {
        text += ": " + s.proxy + ", unless the setting's bypass list names the host";
    } else {
        text += ": direct";
    }
    return text + "\n";
}

// Unlike the text form, "none" gets no special case here: all five keys are present whatever the
// source.
Json ProxyPlanJson() {
    const ProxyPlan plan = ReadProxyPlan();
    const ProxySettings& s = plan.settings;
    return Json{{"source", s.source},
                {"mode", s.mode},
                {"pac_url", TextOrNull(s.pacUrl)},
                {"proxy", TextOrNull(s.proxy)},
                {"warning", TextOrNull(plan.unread)}};
}

Json ProxyRecordJson(const RunReport& run) {
    Json array = Json::array();
    for (const StageReport* stage : Proxied(run)) {
        // Proxied keeps only rows that have a record, so the optional can be dereferenced without
        // a test, here and in ProxyRecordText.
        const HttpProxyUse& use = *stage->proxy;
        // Status 0 stands for no answer and becomes null. A 200 gives "asked_for" null, while a
        // 407 that named no scheme gives an empty string, so the two can be told apart.
        array.push_back({{"request", DiagnosisStageName(stage->stage)},
                         {"source", use.source},
                         {"mode", use.mode},
                         {"proxy", TextOrNull(use.proxy)},
                         {"status", use.status != 0 ? Json(use.status) : Json(nullptr)},
                         {"asked_for", use.status == 407 ? Json(use.challenge) : Json(nullptr)},
                         {"warning", TextOrNull(use.warning)}});
    }
    return array;
}

std::string ProxyRecordText(const RunReport& run) {
    std::string text;
    for (const StageReport* stage : Proxied(run)) {
        const HttpProxyUse& use = *stage->proxy;
        text += std::string(DiagnosisStageName(stage->stage)) + ": setting from " + use.source +
                " (" + use.mode + "), proxy " + (use.proxy.empty() ? "none (direct)" : use.proxy) +
                ", answered " + (use.status != 0 ? std::to_string(use.status) : "nothing");
        // A 407 with an empty challenge reads "answered 407, refused: it asked for no scheme";
        // other statuses add nothing here.
        if (use.status == 407) {
            text +=
                ", refused: it asked for " + (use.challenge.empty() ? "no scheme" : use.challenge);
        }
        if (!use.warning.empty()) {
            text += "; warning: " + use.warning;
        }
        text += "\n";
    }
    // The result is never empty, so a reader can tell a run without such requests from a missing
    // record.
    return text.empty() ? "(no request of this run followed a proxy setting)\n" : text;
}
