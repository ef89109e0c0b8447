#include "console/console_targets.h"

#include <algorithm>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "console/console_proxy.h"
#include "diagnosis/diagnosis_run.h"
#include "diagnosis/installed_service.h"
#include "diagnosis/probes.h"
#include "platform/endpoints.h"
#include "remote_access/ras_plans.h"
#include "remote_access/ras_web_order.h"

namespace {

constexpr char kLearned[] = "(alias, learned during the run)";

}  // namespace

std::vector<CheckTarget> CheckTargets() {
    std::vector<CheckTarget> targets;
    auto add = [&targets](std::string purpose, const char* protocol,
                          std::optional<std::string> host, int port, bool viaProxy, bool basic,
                          bool remoteAccess, DiagnosisStage stage, int row) {
        targets.push_back({std::move(purpose), protocol, std::move(host), port, viaProxy, basic,
                           remoteAccess, stage, row});
    };
    using Stage = DiagnosisStage;
    add("installed vemo-box", "tcp", VEMO_BOX_HOST, kBoxPort, true, true, false,
        Stage::kInstalledService, 1);
    int row = 0;
    for (const char* name : kExternalHosts) {
        add("name resolution (this PC's DNS server)", "dns", name, kDnsPort, false, true, false,
            Stage::kNameResolution, ++row);
    }
    // One stage per table, its rows in order.
    auto addTable = [&add](const auto& table, const char* purpose, Stage stage) {
        int n = 0;
        for (const TargetRow& r : table) {
            add(purpose, "tcp", VEMO_DIAG_SERVER, std::atoi(r.port), false, true, false, stage,
                ++n);
        }
    };
    addTable(kHttpTargets, "diagnosis server, HTTP", Stage::kHttp);
    addTable(kHttpsTargets, "diagnosis server, HTTPS", Stage::kHttps);
    addTable(kServicePortTargets, "service port", Stage::kServicePort);
    // The secondary server is asked only when the primary does not answer,
    // and the rest of the plan then runs against it.
    for (const char* server : {VEMO_RAS_PRIMARY, VEMO_RAS_SECONDARY}) {
        add("remote-access test server", "udp", server, RAS_TEST_PORT, false, true, true,
            Stage::kRemoteAccess, 0);
        for (int port : RAS_UDP_PORTS) {
            add("remote-access test server", "udp", server, port, false, true, true,
                Stage::kRemoteAccess, 0);
        }
        add("remote-access test server", "tcp", server, RAS_TEST_TCP_PORT, false, false, true,
            Stage::kRemoteAccess, 0);
    }
    add("remote-access alias of the test server", "udp", std::nullopt, RAS_TEST_PORT, false, true,
        true, Stage::kRemoteAccess, 0);
    add("remote-access alias of the test server", "tcp", std::nullopt, RAS_TEST_TCP_PORT, false,
        false, true, Stage::kRemoteAccess, 0);
    add("web-order report (when installed)", "tcp", VEMO_WEB_ORDER_HOST, RAS_WEB_ORDER_PORT, true,
        true, false, Stage::kWebOrder, 1);
    return targets;
}

std::optional<CheckTarget> StageTarget(DiagnosisStage stage, int row) {
    if (stage == DiagnosisStage::kRemoteAccess) {
        return std::nullopt;
    }
    for (CheckTarget& target : CheckTargets()) {
        if (target.stage == stage && target.row == row) {
            return std::move(target);
        }
    }
    return std::nullopt;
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
    json["proxy"] = ProxyPlanJson();
    return json.dump(2) + "\n";
}
