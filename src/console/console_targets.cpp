#include "console/console_targets.h"

#include <algorithm>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "diagnosis/diagnosis_run.h"
#include "diagnosis/installed_service.h"
#include "diagnosis/probes.h"
#include "platform/endpoints.h"
#include "remote_access/ras_plans.h"
#include "remote_access/ras_web_order.h"

namespace {

// The name look-ups go to the name servers this PC is set up with.
constexpr int kDnsPort = 53;

constexpr char kLearned[] = "(alias, learned during the run)";

}  // namespace

std::vector<CheckTarget> CheckTargets() {
    std::vector<CheckTarget> targets;
    auto add = [&targets](std::string purpose, const char* protocol,
                          std::optional<std::string> host, int port, bool viaProxy, bool basic,
                          bool remoteAccess) {
        targets.push_back(
            {std::move(purpose), protocol, std::move(host), port, viaProxy, basic, remoteAccess});
    };
    add("installed vemo-box", "tcp", VEMO_BOX_HOST, kBoxPort, true, true, false);
    for (const char* name : kExternalHosts) {
        add("name resolution (this PC's DNS server)", "dns", name, kDnsPort, false, true, false);
    }
    for (const TargetRow& row : kHttpTargets) {
        add("diagnosis server, HTTP", "tcp", VEMO_DIAG_SERVER, std::atoi(row.port), false, true,
            false);
    }
    for (const TargetRow& row : kHttpsTargets) {
        add("diagnosis server, HTTPS", "tcp", VEMO_DIAG_SERVER, std::atoi(row.port), false, true,
            false);
    }
    for (const TargetRow& row : kServicePortTargets) {
        add("service port", "tcp", VEMO_DIAG_SERVER, std::atoi(row.port), false, true, false);
    }
    // The secondary server is asked only when the primary does not answer,
    // and the rest of the plan then runs against it.
    for (const char* server : {VEMO_RAS_PRIMARY, VEMO_RAS_SECONDARY}) {
        add("remote-access test server", "udp", server, RAS_TEST_PORT, false, true, true);
        for (int port : RAS_UDP_PORTS) {
            add("remote-access test server", "udp", server, port, false, true, true);
        }
        add("remote-access test server", "tcp", server, RAS_TEST_TCP_PORT, false, false, true);
    }
    add("remote-access alias of the test server", "udp", std::nullopt, RAS_TEST_PORT, false, true,
        true);
    add("remote-access alias of the test server", "tcp", std::nullopt, RAS_TEST_TCP_PORT, false,
        false, true);
    add("web-order report (when installed)", "tcp", VEMO_WEB_ORDER_HOST, RAS_WEB_ORDER_PORT, true,
        true, false);
    return targets;
}

std::string TargetsText(const std::vector<CheckTarget>& targets) {
    auto hostOf = [](const CheckTarget& t) { return t.host ? *t.host : std::string(kLearned); };
    size_t purposeWidth = 0;
    size_t hostWidth = 0;
    for (const CheckTarget& t : targets) {
        purposeWidth = std::max(purposeWidth, t.purpose.size());
        hostWidth = std::max(hostWidth, hostOf(t).size());
    }
    auto padded = [](std::string text, size_t width) {
        text.resize(std::max(width, text.size()), ' ');
        return text;
    };
    std::string text;
    for (const CheckTarget& t : targets) {
        std::string notes;
        if (t.viaProxy) {
            notes += ", through the proxy when one is set";
        }
        if (!t.basic) {
            notes += ", remote-access check alone only";
        } else if (!t.remoteAccess) {
            notes += ", basic run only";
        }
        std::string line = padded(t.purpose, purposeWidth) + "  " + padded(t.protocol, 3) + "  " +
                           padded(hostOf(t), hostWidth) + "  " + padded(std::to_string(t.port), 5);
        if (!notes.empty()) {
            line += "  " + notes.substr(2);
        }
        while (!line.empty() && line.back() == ' ') {
            line.pop_back();
        }
        text += line + "\n";
    }
    return text;
}

std::string TargetsJson(const std::vector<CheckTarget>& targets) {
    using Json = nlohmann::ordered_json;
    Json array = Json::array();
    for (const CheckTarget& t : targets) {
        Json modes = Json::array();
        if (t.basic) {
            modes.push_back("basic");
        }
        if (t.remoteAccess) {
            modes.push_back("remote_access");
        }
        array.push_back({{"purpose", t.purpose},
                         {"protocol", t.protocol},
                         {"host", t.host ? Json(*t.host) : Json(nullptr)},
                         {"port", t.port},
                         {"via_proxy", t.viaProxy},
                         {"modes", std::move(modes)}});
    }
    Json json;
    json["targets"] = std::move(array);
    return json.dump(2) + "\n";
}
