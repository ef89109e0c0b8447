// lab-vocabulary FILE: writes, as JSON into FILE, the words of the
// program that the lab's bundle reader (lab/lib/bundle.py) compares a
// customer's report with: the string ids of the result box, the probes'
// result codes, the exit statuses, the remote-access outcomes with the
// verdict code and line each one gets, and the socket texts its error texts
// start with. The build runs it into lab-vocabulary.json, so the lab reads
// the program's own values instead of keeping copies that go stale.
//
// Each value is taken here from the constant or the code that makes it, so
// a renamed constant fails this build rather than the lab. The keys are the
// lab's: most are the C++ names; the remote-access outcomes keep the names
// the lab has always read them by (RAS_RESULT_*), paired below with the
// RemoteAccessOutcome each stands for.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/startup_sequence.h"
#include "diagnosis/probe_result.h"
#include "diagnosis/probe_socket.h"
#include "events/diagnosis_events.h"
#include "platform/failure_text.h"
#include "platform/socket_error.h"
#include "remote_access/ras_diagnose.h"
#include "remote_access/ras_plans.h"
#include "resources/string_ids.h"

using Json = nlohmann::ordered_json;

#define NAMED(name) \
    { #name, name }
#define OUTCOME(name) \
    { #name, static_cast < int>(ProbeOutcome::name) }

namespace {

// The first line of a failure's text, without its line break.
std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// The short text of a socket error number.
std::string ShortText(int code) {
    const SocketErrorRow* row = FindSocketError(code);
    return row != nullptr ? row->shortText : "";
}

// What the HTTP probe's reader says of a header line longer than its
// buffer, read from the reader itself on a socket pair: the location in
// its text is the reader's own, wherever it is kept.
std::string LineTooLongText() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
        return "";
    }
    const std::string line(ProbeHttpSocket::kReceiveBufferSize, 'x');
    if (::write(fds[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        ::close(fds[0]);
        ::close(fds[1]);
        return "";
    }
    Timeouts timeouts = ProductionTimeouts();
    timeouts.receive = Milliseconds(2000);
    ProbeHttpSocket reader(timeouts, fds[0]);  // owns fds[0] from here
    reader.AttachReceiveBuffer(std::make_unique<char[]>(ProbeHttpSocket::kReceiveBufferSize));
    reader.StartResponse();
    std::vector<char> out(ProbeHttpSocket::kReceiveBufferSize + 1);
    const Result<int> read = reader.ReceiveLine(out.data());
    (void)reader.Close();
    ::close(fds[1]);
    return read ? "" : FirstLine(FailureText(read.failure()));
}

// The lines a remote-access step shows, with their ids.
struct ShownLines : DiagnosisEvents {
    std::vector<unsigned> ids;
    void LineShown(const std::string&, std::optional<unsigned> id) override {
        if (id) {
            ids.push_back(*id);
        }
    }
};

// For each outcome of a test plan, what the step after a basic diagnosis
// (option false) or the remote-access mode's step (option true) makes of
// it: the verdict code the report and the JSON carry, the verdict's name,
// the id of the verdict line shown.
Json RemoteAccessOutcomes(bool option) {
    Json rows = Json::array();
    for (int outcome = kRemoteAccessPassed; outcome <= kRemoteAccessError; ++outcome) {
        RasPlanResult plan;
        plan.outcome = outcome;
        const RasDiagnoseSteps steps{
            .run = [plan](DiagnosisEvents&) { return plan; },
            .runOption = [plan](DiagnosisEvents&) { return plan; },
            .putResult = [](int, DiagnosisEvents&) { return WebOrderAnswer{}; },
            .localNetwork = [](const std::string&) { return std::string("192.0.2.0 /24"); },
        };
        ShownLines shown;
        const RemoteAccessReport report = option ? DiagnoseRemoteAccessOption(shown, steps)
                                                 : DiagnoseRemoteAccess(shown, false, steps);
        const char* verdict = RemoteAccessVerdictName(report.verdict);
        rows.push_back(Json{{"outcome", outcome},
                            {"code", report.code},
                            {"verdict", verdict != nullptr ? Json(verdict) : Json(nullptr)},
                            {"line", shown.ids.empty() ? Json(nullptr) : Json(shown.ids.back())}});
    }
    return rows;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: lab-vocabulary FILE\n";
        return 2;
    }
    Json vocabulary;
    vocabulary["string_ids"] = Json{
        NAMED(IDS_DIAG_ERROR),        NAMED(IDS_DNS_FAILED),        NAMED(IDS_NO_INTERNET),
        NAMED(IDS_PORT_2703_BLOCKED), NAMED(IDS_PORT_5002_BLOCKED), NAMED(IDS_CAN_INTRODUCE),
        NAMED(IDS_HTTP_REFUSED),      NAMED(IDS_HEADING_BASIC),     NAMED(IDS_HEADING_OPTION),
        NAMED(IDS_ALREADY_INSTALLED), NAMED(IDS_WEB_ORDER_FAILED),  NAMED(IDS_RAS_OK),
        NAMED(IDS_RAS_OPTION_OK),
    };
    vocabulary["probe_outcomes"] = Json{
        OUTCOME(kSuccess),      OUTCOME(kNoAddressRecord), OUTCOME(kNotResolved), OUTCOME(kTimeout),
        OUTCOME(kAborted),      OUTCOME(kUnreachable),     OUTCOME(kReset),       OUTCOME(kNoData),
        OUTCOME(kTlsHandshake), OUTCOME(kTlsWrite),        OUTCOME(kTlsRead),     OUTCOME(kRefused),
        OUTCOME(kOtherError),
    };
    vocabulary["exit_statuses"] = Json{
        NAMED(kExitVerdict),
        NAMED(kExitTerminated),
        NAMED(kExitUnfavourable),
    };
    vocabulary["remote_access_outcomes"] = Json{
        {"RAS_RESULT_OK", kRemoteAccessPassed},
        {"RAS_RESULT_UNREACHABLE", kRemoteAccessUnreachable},
        {"RAS_RESULT_MAPPING", kRemoteAccessMappingVaries},
        {"RAS_RESULT_DELAYED_LOST", kRemoteAccessDelayedLost},
        {"RAS_RESULT_TCP443_SERVER", kRemoteAccessTcp443Server},
        {"RAS_RESULT_TCP443_ALIAS", kRemoteAccessTcp443Alias},
        {"RAS_RESULT_ERROR", kRemoteAccessError},
    };
    vocabulary["remote_access"] = Json{
        {"basic", RemoteAccessOutcomes(false)},
        {"remote_access", RemoteAccessOutcomes(true)},
    };
    vocabulary["socket_texts"] = Json{
        {"WSAHOST_NOT_FOUND", ShortText(WSAHOST_NOT_FOUND)},
        {"WSATRY_AGAIN", ShortText(WSATRY_AGAIN)},
        {"WSAEDISCON", ShortText(WSAEDISCON)},
        {"WSAEMSGSIZE", ShortText(WSAEMSGSIZE)},
        {"WSAECONNREFUSED", ShortText(WSAECONNREFUSED)},
    };
    vocabulary["http_line_too_long"] = LineTooLongText();
    for (const auto& [key, text] : vocabulary["socket_texts"].items()) {
        if (text.get<std::string>().empty()) {
            std::cerr << "lab-vocabulary: no text for " << key << "\n";
            return 1;
        }
    }
    if (vocabulary["http_line_too_long"].get<std::string>().empty()) {
        std::cerr << "lab-vocabulary: the HTTP reader took a line longer than its buffer\n";
        return 1;
    }
    // Whole or not at all: a build cut short leaves no half a file.
    const std::string path = argv[1];
    const std::string partial = path + ".partial";
    {
        std::ofstream out(partial, std::ios::trunc);
        out << vocabulary.dump(2) << "\n";
        if (!out.flush()) {
            std::cerr << "lab-vocabulary: cannot write " << partial << "\n";
            return 1;
        }
    }
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        std::perror(("lab-vocabulary: " + path).c_str());
        return 1;
    }
    return 0;
}
