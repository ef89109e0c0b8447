#include "console/console_report.h"

#include <ctime>

#include <nlohmann/json.hpp>

#include "console/console_proxy.h"
#include "console/console_targets.h"
#include "diagnosis/diagnosis_run.h"
#include "resources/string_ids.h"

std::string Iso8601(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const std::time_t seconds = system_clock::to_time_t(time);
    const auto millis = duration_cast<milliseconds>(time.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    char zone[8];
    std::strftime(zone, sizeof zone, "%z", &local);  // +hhmm
    char text[64];
    std::snprintf(text, sizeof text, "%s.%03d%.3s:%.2s", stamp,
                  static_cast<int>(millis < 0 ? millis + 1000 : millis), zone, zone + 3);
    return text;
}

namespace {

using Json = nlohmann::ordered_json;

enum class Part { kNone, kBasic, kRemoteAccess };

// Every line that says how a part of the run ended: the part it belongs to
// (129 ends either), what the summary calls it and whether it is
// favourable. 150 is no verdict of its own but says that a check failed.
struct VerdictRow {
    Part part;
    unsigned id;
    const char* summary;  // null: the part's verdict is another line
    bool favourable;
};
constexpr VerdictRow kVerdicts[] = {
    {Part::kBasic, IDS_CAN_INTRODUCE, "can_introduce", true},
    {Part::kBasic, IDS_ALREADY_INSTALLED, "installed", true},
    {Part::kBasic, IDS_DNS_FAILED, "blocked", false},
    {Part::kBasic, IDS_NO_INTERNET, "blocked", false},
    {Part::kBasic, IDS_HTTP_REFUSED, "blocked", false},
    {Part::kBasic, IDS_PORT_2703_BLOCKED, "blocked", false},
    {Part::kBasic, IDS_PORT_5002_BLOCKED, "blocked", false},
    {Part::kBasic, IDS_DIAG_ERROR, "error", false},
    {Part::kRemoteAccess, IDS_RAS_OK, "available", true},
    {Part::kRemoteAccess, IDS_RAS_OPTION_OK, "available", true},
    {Part::kRemoteAccess, IDS_RAS_UNREACHABLE, "blocked", false},
    {Part::kRemoteAccess, IDS_RAS_OPTION_UNREACHABLE, "blocked", false},
    {Part::kRemoteAccess, IDS_RAS_OPTION_TCP443_SERVER, "blocked", false},
    {Part::kRemoteAccess, IDS_RAS_OPTION_TCP443_ALIAS, "blocked", false},
    {Part::kRemoteAccess, IDS_RAS_MAPPING, "mapping_varies", false},
    {Part::kRemoteAccess, IDS_RAS_OPTION_MAPPING, "mapping_varies", false},
    {Part::kRemoteAccess, IDS_RAS_DELAYED_LOST, "delayed_answer_lost", false},
    {Part::kRemoteAccess, IDS_DIAG_ERROR, "error", false},
    {Part::kRemoteAccess, IDS_WEB_ORDER_FAILED, nullptr, false},
};

const VerdictRow* FindVerdict(Part part, unsigned id) {
    for (const VerdictRow& row : kVerdicts) {
        if (row.part == part && row.id == id) {
            return &row;
        }
    }
    return nullptr;
}

// Whether a stage's check did not pass. The installed-appliance check has
// no failure: either answer leads on.
bool Failed(const ConsoleReport::Stage& stage) {
    if (!stage.result) {
        return true;
    }
    switch (stage.kind) {
        case DiagnosisStage::kInstalledService:
            return false;
        case DiagnosisStage::kWebOrder:
            return *stage.result == 0;
        default:
            return *stage.result != 0;
    }
}

// The stages a run of its mode meets, in order: the basic ones with every
// row of their tables and then the remote-access check, the web-order
// report only where the appliance answered.
std::vector<std::pair<DiagnosisStage, int>> RunOrder(bool remoteAccessMode, bool installed) {
    using Stage = DiagnosisStage;
    if (remoteAccessMode) {
        return {{Stage::kRemoteAccess, 1}};
    }
    std::vector<std::pair<Stage, int>> order{{Stage::kInstalledService, 1},
                                             {Stage::kNameResolution, 1}};
    auto rows = [&order](Stage stage, size_t count) {
        for (size_t row = 1; row <= count; ++row) {
            order.emplace_back(stage, static_cast<int>(row));
        }
    };
    rows(Stage::kHttp, kHttpTargets.size());
    rows(Stage::kHttps, kHttpsTargets.size());
    rows(Stage::kServicePort, kServicePortTargets.size());
    order.emplace_back(Stage::kRemoteAccess, 1);
    if (installed) {
        order.emplace_back(Stage::kWebOrder, 1);
    }
    return order;
}

Json TargetJson(const std::optional<DiagnosisTarget>& target) {
    if (!target) {
        return nullptr;
    }
    return Json{{"protocol", target->protocol}, {"host", target->host}, {"port", target->port}};
}

}  // namespace

std::optional<DiagnosisTarget> TargetOf(const ConsoleReport::Stage& stage) {
    if (stage.target) {
        return stage.target;
    }
    std::optional<CheckTarget> fixed = StageTarget(stage.kind, stage.row);
    if (!fixed || !fixed->host) {
        return std::nullopt;
    }
    return DiagnosisTarget{fixed->protocol, *fixed->host, fixed->port};
}

ConsoleReport::Summary ConsoleReport::Summarize() const {
    Summary summary;
    Part part = Part::kNone;
    bool remoteAccessShown = false;
    bool unfavourable = false;
    for (const Line& line : lines) {
        if (!line.id) {
            continue;
        }
        if (*line.id == IDS_HEADING_BASIC || *line.id == IDS_HEADING_OPTION) {
            part = *line.id == IDS_HEADING_BASIC ? Part::kBasic : Part::kRemoteAccess;
            remoteAccessShown = remoteAccessShown || part == Part::kRemoteAccess;
            continue;
        }
        const VerdictRow* row = FindVerdict(part, *line.id);
        if (row == nullptr) {
            continue;
        }
        unfavourable = unfavourable || !row->favourable;
        std::optional<std::string>& slot =
            part == Part::kBasic ? summary.basic : summary.remoteAccess;
        if (row->summary != nullptr && !slot) {
            slot = row->summary;
        }
    }
    // A part that began and has no verdict ended in an error.
    if (!remoteAccessMode && !summary.basic) {
        summary.basic = "error";
    }
    if ((remoteAccessMode || remoteAccessShown) && !summary.remoteAccess) {
        summary.remoteAccess = "error";
    }
    summary.favourable =
        finished && !unfavourable && summary.basic != "error" && summary.remoteAccess != "error";
    if (!summary.favourable) {
        for (const Stage& stage : stages) {
            if (Failed(stage)) {
                summary.failedCheck = stage;
                break;
            }
        }
    }
    return summary;
}

std::string ConsoleReport::ToJson() const {
    const Summary summary = Summarize();
    Json json;
    json["format"] = kReportFormat;
    json["program"] = "vemochecker";
    json["version"] = version;
    json["mode"] = remoteAccessMode ? "remote_access" : "basic";
    json["started"] = Iso8601(started);
    json["duration_seconds"] =
        std::chrono::duration_cast<std::chrono::milliseconds>(duration).count() / 1000.0;
    json["outcome"] = finished ? "verdict" : "terminated";
    auto optionalText = [](const std::optional<std::string>& text) {
        return text ? Json(*text) : Json(nullptr);
    };
    Json failed = nullptr;
    if (summary.failedCheck) {
        const std::optional<DiagnosisTarget> target = TargetOf(*summary.failedCheck);
        failed = Json{{"stage", DiagnosisStageName(summary.failedCheck->kind)},
                      {"row", summary.failedCheck->row},
                      {"protocol", target ? Json(target->protocol) : Json(nullptr)},
                      {"host", target ? Json(target->host) : Json(nullptr)},
                      {"port", target ? Json(target->port) : Json(nullptr)}};
    }
    json["summary"] = Json{{"basic", optionalText(summary.basic)},
                           {"remote_access", optionalText(summary.remoteAccess)},
                           {"failed_check", std::move(failed)}};
    Json lineArray = Json::array();
    for (const Line& line : lines) {
        lineArray.push_back(
            {{"id", line.id ? Json(*line.id) : Json(nullptr)}, {"text", line.text}});
    }
    json["lines"] = std::move(lineArray);

    // The stages reached, with those the run did not reach in their places.
    const bool installed = !stages.empty() &&
                           stages.front().kind == DiagnosisStage::kInstalledService &&
                           stages.front().result == 1;
    Json stageArray = Json::array();
    size_t next = 0;
    auto reached = [&stageArray](const Stage& stage) {
        stageArray.push_back(
            {{"stage", DiagnosisStageName(stage.kind)},
             {"row", stage.row},
             {"skipped", false},
             {"target", TargetJson(TargetOf(stage))},
             {"duration_ms", stage.durationMs ? Json(*stage.durationMs) : Json(nullptr)},
             {"result", stage.result ? Json(*stage.result) : Json(nullptr)},
             {"error_text", stage.errorText}});
    };
    for (const auto& [kind, row] : RunOrder(remoteAccessMode, installed)) {
        if (next < stages.size() && stages[next].kind == kind && stages[next].row == row) {
            reached(stages[next++]);
            continue;
        }
        Stage skipped;
        skipped.kind = kind;
        skipped.row = row;
        stageArray.push_back({{"stage", DiagnosisStageName(kind)},
                              {"row", row},
                              {"skipped", true},
                              {"target", TargetJson(TargetOf(skipped))}});
    }
    for (; next < stages.size(); ++next) {
        reached(stages[next]);  // out of the usual order: kept, never lost
    }
    json["stages"] = std::move(stageArray);
    json["remote_access"] = remoteAccess ? Json{{"outcome", remoteAccess->outcome},
                                                {"verdict", remoteAccess->verdict},
                                                {"detail", remoteAccess->detail}}
                                         : Json(nullptr);
    json["web_order"] =
        webOrder ? Json{{"accepted", webOrder->accepted}, {"error_text", webOrder->errorText}}
                 : Json(nullptr);
    json["proxy"] = ProxyRecordJson();
    json["log_file"] = logFile;
    json["exit_status"] = exitStatus;
    return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}
