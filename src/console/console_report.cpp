#include "console/console_report.h"

#include <ctime>

#include <nlohmann/json.hpp>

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

std::string ConsoleReport::ToJson() const {
    using Json = nlohmann::ordered_json;
    Json json;
    json["program"] = "vemochecker";
    json["version"] = version;
    json["mode"] = remoteAccessMode ? "remote_access" : "basic";
    json["started"] = Iso8601(started);
    json["duration_seconds"] =
        std::chrono::duration_cast<std::chrono::milliseconds>(duration).count() / 1000.0;
    json["outcome"] = finished ? "verdict" : "terminated";
    Json lineArray = Json::array();
    for (const Line& line : lines) {
        lineArray.push_back(
            {{"id", line.id ? Json(*line.id) : Json(nullptr)}, {"text", line.text}});
    }
    json["lines"] = std::move(lineArray);
    Json stageArray = Json::array();
    for (const Stage& stage : stages) {
        stageArray.push_back({{"stage", stage.name},
                              {"row", stage.row},
                              {"result", stage.result ? Json(*stage.result) : Json(nullptr)},
                              {"error_text", stage.errorText}});
    }
    json["stages"] = std::move(stageArray);
    json["remote_access"] = remoteAccess ? Json{{"outcome", remoteAccess->outcome},
                                                {"verdict", remoteAccess->verdict},
                                                {"detail", remoteAccess->detail}}
                                         : Json(nullptr);
    json["web_order"] =
        webOrder ? Json{{"accepted", webOrder->accepted}, {"error_text", webOrder->errorText}}
                 : Json(nullptr);
    json["log_file"] = logFile;
    json["exit_status"] = exitStatus;
    return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}
