// The --json report. OBSERVABLE: scripts read its keys and values; keep
// them as they are.
#include "console/console_report.h"

#include <ctime>

#include <nlohmann/json.hpp>

#include "console/console_proxy.h"
#include "events/diagnosis_events.h"

// Gives local time with milliseconds and the offset from UTC, so a stamp can be placed without
// knowing the machine's time zone.
std::string Iso8601(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const std::time_t seconds = system_clock::to_time_t(time);
    const auto millis = duration_cast<milliseconds>(time.time_since_epoch()).count() % 1000;
    std::tm local{};
    // localtime_r fills the caller's own struct; localtime would share one static buffer between
    // threads.
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    char zone[8];
    std::strftime(zone, sizeof zone, "%z", &local);  // +hhmm
    char text[64];
    // strftime writes the offset without a colon. From "+0930", %.3s takes "+09" and zone + 3
    // points at "30", which together give "+09:30".
    std::snprintf(text, sizeof text, "%s.%03d%.3s:%.2s", stamp,
                  static_cast<int>(millis < 0 ? millis + 1000 : millis), zone, zone + 3);
    return text;
}

namespace {

using Json = nlohmann::ordered_json;

Json TargetJson(const std::optional<DiagnosisTarget>& target) {
    if (!target) {
        return nullptr;
    }
    return Json{{"protocol", target->protocol}, {"host", target->host}, {"port", target->port}};
}

// A null name has to be caught before it reaches Json, which would read it as a C string.
Json OptionalName(const char* name) {
    return name != nullptr ? Json(name) : Json(nullptr);
}

Json StageJson(const StageReport& stage) {
    Json json{{"stage", DiagnosisStageName(stage.stage)},
              {"row", stage.row},
              {"skipped", stage.skipped},
              {"target", TargetJson(stage.target)}};
    // A skipped stage lacks these three keys altogether. A stage that ran has them, with null for
    // a duration or result that was not recorded.
    if (!stage.skipped) {
        json["duration_ms"] = stage.durationMs ? Json(*stage.durationMs) : Json(nullptr);
        json["result"] = stage.result ? Json(*stage.result) : Json(nullptr);
        json["error_text"] = stage.errorText;
    }
    return json;
}

}  // namespace

// ordered_json keeps the order of insertion, so the order of the assignments below is the order of
// the keys in the output.
std::string ConsoleReport::ToJson() const {
    Json json;
    json["format"] = kReportFormat;
    json["program"] = "vemochecker";
    json["version"] = version;
    json["mode"] = run.remoteAccessMode ? "remote_access" : "basic";
    json["started"] = Iso8601(started);
    // Cut to whole milliseconds before the division: 1234.9 ms becomes 1234 and is written as
    // 1.234.
    json["duration_seconds"] =
        std::chrono::duration_cast<std::chrono::milliseconds>(duration).count() / 1000.0;
    json["outcome"] = run.end == RunEnd::kVerdict ? "verdict" : "terminated";
    Json failed = nullptr;
    // Without a failed check the value stays null. With one, all five keys are present, and
    // protocol, host and port are null when the check had no target.
    if (run.failedCheck) {
        const std::optional<DiagnosisTarget>& target = run.failedCheck->target;
        failed = Json{{"stage", DiagnosisStageName(run.failedCheck->stage)},
                      {"row", run.failedCheck->row},
                      {"protocol", target ? Json(target->protocol) : Json(nullptr)},
                      {"host", target ? Json(target->host) : Json(nullptr)},
                      {"port", target ? Json(target->port) : Json(nullptr)}};
    }
    json["summary"] =
        Json{{"basic", run.basic ? Json(BasicVerdictName(*run.basic)) : Json(nullptr)},
             {"remote_access", OptionalName(RemoteAccessVerdictName(run.remoteAccess))},
             {"failed_check", std::move(failed)}};
    Json lineArray = Json::array();
    for (const ShownLine& line : run.lines) {
        // As the terminal prints it, without its line end.
        std::string text = ShownLineText(line.text);
        // Takes off exactly one character, so it relies on ShownLineText ending its text with a
        // one-byte line end; pop_back on an empty string is undefined.
        text.pop_back();
        lineArray.push_back({{"id", line.id ? Json(*line.id) : Json(nullptr)}, {"text", text}});
    }
    json["lines"] = std::move(lineArray);
    Json stageArray = Json::array();
    for (const StageReport& stage : run.stages) {
        stageArray.push_back(StageJson(stage));
    }
    json["stages"] = std::move(stageArray);
    const std::optional<RemoteAccessReport>& remote = run.remoteAccessResult;
    // Null when the run left no remote-access result, which keeps the key present in both modes.
    json["remote_access"] = remote ? Json{{"outcome", remote->outcome},
                                          {"verdict", remote->code},
                                          {"detail", remote->detail}}
                                   : Json(nullptr);
    // Null covers two cases: no remote-access result at all, and a result without a web-order
    // report.
    json["web_order"] = remote && remote->webOrder
                            ? Json{{"accepted", remote->webOrder->accepted},
                                   {"error_text", remote->webOrder->errorText}}
                            : Json(nullptr);
    json["proxy"] = ProxyRecordJson(run);
    json["log_file"] = logFile;
    json["exit_status"] = exitStatus;
    return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}
