// The plan of the checks as data: every server and port a run reaches, one
// row each, in the order a run meets them. The engine calls its probes
// with the rows of their stage, the remote-access plan takes its ports
// from here, and --targets, the JSON report and the support bundle print
// these rows. A new target is a new row.
//
// It sits below diagnosis/ and remote_access/ because both read it.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/endpoints.h"

enum class DiagnosisStage {
    kInstalledService,  // result 1: installed, 0: not found
    kNameResolution,    // result: a probe result code
    kHttp,
    kHttps,
    kServicePort,   // row 1: port 2703, row 2: port 5002
    kRemoteAccess,  // result: the remote-access verdict code
    kWebOrder,      // result 1: accepted, 0: not
};

// "installed_service", "name_resolution", "http", "https", "service_port",
// "remote_access", "web_order".
const char* DiagnosisStageName(DiagnosisStage stage);

// What a probe reaches: "dns" (a name looked up, port 53 of this PC's name
// server), "tcp" or "udp"; the host as the program names it.
struct DiagnosisTarget {
    std::string protocol;
    std::string host;
    int port = 0;
};

// The remote-access test server's own port (UDP; also that of its alias),
// the UDP ports tried after it in this order (the first failure ends the
// list), and the TCP port of the remote-access mode's exchanges.
inline constexpr int kRemoteAccessTestPort = 6654;
inline constexpr std::array kRemoteAccessUdpPorts{3654, 5654, 8654, 16654, 36654, 56654};
inline constexpr int kRemoteAccessTcpPort = 443;
// The name lookups go to this PC's name servers, on this port.
inline constexpr int kDnsPort = 53;

// Which runs reach a row.
enum class PlanModes { kBasic, kRemoteAccess, kBoth };

struct PlanRow {
    DiagnosisStage stage = DiagnosisStage::kInstalledService;
    // From 1 within the stage, the "(%d)" of its log lines; 0 for the
    // remote-access exchanges, whose peer the run tells as it goes.
    int row = 0;
    std::string purpose;   // what the traffic is for, in English
    std::string protocol;  // "dns", "tcp" or "udp"
    std::string host;      // empty: learned during the run (the alias)
    int port = 0;
    std::string path;       // of an HTTP request; empty where there is none
    bool viaProxy = false;  // sent through the system's proxy when one is set
    PlanModes modes = PlanModes::kBasic;
    // The string-table id of the verdict shown when a connection to this
    // row is blocked, for a row that has one of its own (the service
    // ports); 0: its stage's verdict.
    unsigned blockedVerdict = 0;

    bool basic() const { return modes != PlanModes::kRemoteAccess; }
    bool remoteAccess() const { return modes != PlanModes::kBasic; }
    // "http://host:port/path" of a row asked through the HTTP client.
    std::string url() const;
    // What a check of this row reaches.
    DiagnosisTarget target() const { return {protocol, host, port}; }
};

// Every row, in the order in which a run meets them.
const std::vector<PlanRow>& CheckPlan();

// The rows of one stage, in order (rows of CheckPlan(), which never
// changes).
std::vector<const PlanRow*> PlanRows(DiagnosisStage stage);
// The hosts of a stage's rows, in order (the names the name-resolution
// probe looks up).
std::vector<std::string> PlanHosts(DiagnosisStage stage);
// The row `row` of `stage`: for the name resolution (one stage row) its
// first name; none for the remote-access stage, whose peers change with
// its exchanges, and for a row that is not in the plan.
const PlanRow* FindPlanRow(DiagnosisStage stage, int row);

// One stage row a run meets: the names are looked up by one probe and the
// exchanges are one plan, each a single stage row.
struct PlannedStage {
    DiagnosisStage stage;
    int row;
    // Its row of the plan (the first name's for the name resolution); none
    // for the remote-access check, whose peers change with its exchanges.
    const PlanRow* plan;
};
// The stage rows a run of its mode meets, in order: the basic stages with
// every row of theirs (the name resolution as one), then the remote-access
// check, the web-order report only when the appliance was found.
std::vector<PlannedStage> PlannedStages(bool remoteAccessMode, bool installed);
