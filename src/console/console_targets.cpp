// The --targets list. OBSERVABLE: administrators and scripts read its
// lines and keys; keep them as they are.
#include "console/console_targets.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "console/console_proxy.h"

namespace {

// Stands in the host column for a row whose host is empty; the JSON listing gives null for such a
// row instead.
constexpr char kLearned[] = "(alias, learned during the run)";

}  // namespace

std::string TargetsText(std::span<const PlanRow> targets) {
    auto hostOf = [](const PlanRow& t) { return t.host.empty() ? std::string(kLearned) : t.host; };
    size_t purposeWidth = 0;
    size_t hostWidth = 0;
    for (const PlanRow& t : targets) {
        purposeWidth = std::max(purposeWidth, t.purpose.size());
        hostWidth = std::max(hostWidth, hostOf(t).size());
    }
    // Never shortens: the larger of the two sizes wins, so a five-letter text padded to 3 stays
    // whole.
    auto padded = [](std::string text, size_t width) {
        text.resize(std::max(width, text.size()), ' ');
        return text;
    };
    std::string text;
    for (const PlanRow& t : targets) {
        std::string notes;
        if (t.viaProxy) {
            notes += ", through the proxy when one is set";
        }
        // A row that belongs to both modes gets no mode note.
        if (!t.basic()) {
            notes += ", remote-access check alone only";
        } else if (!t.remoteAccess()) {
            notes += ", basic run only";
        }
        std::string line = padded(t.purpose, purposeWidth) + "  " + padded(t.protocol, 3) + "  " +
                           padded(hostOf(t), hostWidth) + "  " + padded(std::to_string(t.port), 5);
        if (!notes.empty()) {
            // Each note starts with ", ", so dropping two characters removes just the first
            // separator: ", through the proxy when one is set, basic run only" loses its leading
            // comma and keeps the inner one.
            line += "  " + notes.substr(2);
        }
        // The port is padded to five characters, so without notes "443" would end the line with
        // two blanks.
        while (!line.empty() && line.back() == ' ') {
            line.pop_back();
        }
        text += line + "\n";
    }
    return text;
}

// The ordered JSON type keeps keys in the order they are inserted here; the plain one would sort
// them by name.
std::string TargetsJson(std::span<const PlanRow> targets) {
    using Json = nlohmann::ordered_json;
    Json array = Json::array();
    for (const PlanRow& t : targets) {
        Json modes = Json::array();
        if (t.basic()) {
            modes.push_back("basic");
        }
        if (t.remoteAccess()) {
            modes.push_back("remote_access");
        }
        array.push_back({{"purpose", t.purpose},
                         {"protocol", t.protocol},
                         {"host", t.host.empty() ? Json(nullptr) : Json(t.host)},
                         {"port", t.port},
                         {"via_proxy", t.viaProxy},
                         {"modes", std::move(modes)}});
    }
    Json json;
    json["targets"] = std::move(array);
    json["proxy"] = ProxyPlanJson();
    return json.dump(2) + "\n";
}
