// The check plan's rows. OBSERVABLE: every host, port and path here is
// what goes over the wire and what --targets prints; keep them as they are.
#include "events/check_plan.h"

#include "resources/string_ids.h"

namespace {

// Row order matters here: PlannedStages() merges only neighbouring rows, so the rows of one stage
// must stay together.
std::vector<PlanRow> MakePlan() {
    using Stage = DiagnosisStage;
    std::vector<PlanRow> plan{
        {Stage::kInstalledService, 1, "installed vemo-box", "tcp", VEMO_BOX_HOST, 8080, "/", true,
         PlanModes::kBasic},
    };
    // Counted up before use, so the three names become rows 1, 2 and 3, and FindPlanRow() finds
    // the first name under row 1.
    int row = 0;
    for (const char* name : {VEMO_HOST_CORP, VEMO_HOST_TAVI, VEMO_HOST_SEARCH}) {
        plan.push_back({Stage::kNameResolution, ++row, "name resolution (this PC's DNS server)",
                        "dns", name, kDnsPort, "", false, PlanModes::kBasic});
    }
    plan.insert(plan.end(),
                {
                    {Stage::kHttp, 1, "diagnosis server, HTTP", "tcp", VEMO_DIAG_SERVER, 80,
                     "/vmchecker/index.html", false, PlanModes::kBasic},
                    {Stage::kHttps, 1, "diagnosis server, HTTPS", "tcp", VEMO_DIAG_SERVER, 443,
                     "/vmchecker/index.html", false, PlanModes::kBasic},
                    {Stage::kServicePort, 1, "service port", "tcp", VEMO_DIAG_SERVER, 2703, "",
                     false, PlanModes::kBasic, IDS_PORT_2703_BLOCKED},
                    {Stage::kServicePort, 2, "service port", "tcp", VEMO_DIAG_SERVER, 5002, "",
                     false, PlanModes::kBasic, IDS_PORT_5002_BLOCKED},
                });
    // The secondary server is asked only when the primary does not answer,
    // and the rest of the plan then runs against it.
    constexpr char kServer[] = "remote-access test server";
    // Each server brings eight rows: the test port, the six further UDP ports and one TCP port.
    // All carry row 0, since they are not looked up by number.
    for (const char* server : {VEMO_RAS_PRIMARY, VEMO_RAS_SECONDARY}) {
        plan.push_back({Stage::kRemoteAccess, 0, kServer, "udp", server, kRemoteAccessTestPort, "",
                        false, PlanModes::kBoth});
        for (int port : kRemoteAccessUdpPorts) {
            plan.push_back({Stage::kRemoteAccess, 0, kServer, "udp", server, port, "", false,
                            PlanModes::kBoth});
        }
        plan.push_back({Stage::kRemoteAccess, 0, kServer, "tcp", server, kRemoteAccessTcpPort, "",
                        false, PlanModes::kRemoteAccess});
    }
    constexpr char kAlias[] = "remote-access alias of the test server";
    plan.insert(plan.end(), {
                                {Stage::kRemoteAccess, 0, kAlias, "udp", "", kRemoteAccessTestPort,
                                 "", false, PlanModes::kBoth},
                                {Stage::kRemoteAccess, 0, kAlias, "tcp", "", kRemoteAccessTcpPort,
                                 "", false, PlanModes::kRemoteAccess},
                                {Stage::kWebOrder, 1, "web-order report (when installed)", "tcp",
                                 VEMO_WEB_ORDER_HOST, 8080, "/web-order/vemochecker.php", true,
                                 PlanModes::kBasic},
                            });
    return plan;
}

}  // namespace

// The scheme is fixed and the port is written out even when it is 80; the path brings its own
// leading slash, so port 8080 with path "/" ends in ":8080/".
std::string PlanRow::url() const {
    return "http://" + host + ":" + std::to_string(port) + path;
}

const std::vector<PlanRow>& CheckPlan() {
    // Built on the first call and kept until the program ends, so the row pointers handed out
    // below stay valid; callers do not own them.
    static const std::vector<PlanRow> plan = MakePlan();
    return plan;
}

std::vector<const PlanRow*> PlanRows(DiagnosisStage stage) {
    std::vector<const PlanRow*> rows;
    for (const PlanRow& row : CheckPlan()) {
        if (row.stage == stage) {
            rows.push_back(&row);
        }
    }
    return rows;
}

// One entry per row, duplicates kept: the remote-access stage would give each server eight times
// and the alias as empty strings.
std::vector<std::string> PlanHosts(DiagnosisStage stage) {
    std::vector<std::string> hosts;
    for (const PlanRow* row : PlanRows(stage)) {
        hosts.push_back(row->host);
    }
    return hosts;
}

const PlanRow* FindPlanRow(DiagnosisStage stage, int row) {
    // With row 0 on each remote-access row, a number could not tell them apart.
    if (stage == DiagnosisStage::kRemoteAccess) {
        return nullptr;
    }
    for (const PlanRow& r : CheckPlan()) {
        if (r.stage == stage && r.row == row) {
            return &r;
        }
    }
    return nullptr;
}

std::vector<PlannedStage> PlannedStages(bool remoteAccessMode, bool installed) {
    std::vector<PlannedStage> stages;
    for (const PlanRow& row : CheckPlan()) {
        // Remote-access mode leaves the remote-access stage alone; basic mode drops only that
        // stage's TCP rows. The web-order row is a basic one, so `installed` makes no difference
        // in remote-access mode.
        if (!(remoteAccessMode ? row.remoteAccess() : row.basic()) ||
            (row.stage == DiagnosisStage::kWebOrder && !installed)) {
            continue;
        }
        const bool single = row.stage == DiagnosisStage::kNameResolution ||
                            row.stage == DiagnosisStage::kRemoteAccess;
        const int n = single ? 1 : row.row;
        // Comparing with the last entry is enough because rows to be merged are neighbours. The
        // three names become one entry, while service ports 1 and 2 stay apart: a basic run gives
        // eight entries with the appliance found, seven without.
        if (!stages.empty() && stages.back().stage == row.stage && stages.back().row == n) {
            continue;
        }
        stages.push_back(
            {row.stage, n, row.stage == DiagnosisStage::kRemoteAccess ? nullptr : &row});
    }
    return stages;
}
