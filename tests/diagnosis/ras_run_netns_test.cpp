// Whole runs, both modes, whose remote-access part is the production one:
// its plan against scripted test servers on the built-in addresses (on the
// loopback of the test's own namespace) and its report to the built-in
// web-order host, which the private hosts file points at 127.0.0.1:8080.
// The basic probes before it are fakes.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "app/production_run.h"
#include "platform/endpoints.h"
#include "platform/resource_text.h"
#include "remote_access/ras_diagnose.h"
#include "remote_access/ras_plans.h"
#include "support/expected_text.h"
#include "support/fake_probes.h"
#include "support/http_peer.h"
#include "support/netns_env.h"
#include "support/ras_plan_servers.h"
#include "support/recorders.h"
#include "support/scripted_peer.h"
#include "support/temp_log.h"
#include "support/timing.h"
#include "support/tiny_proxy.h"

namespace {

constexpr char kAlias[] = "127.0.0.13";
constexpr char kSecondaryAlias[] = "127.0.0.14";
constexpr char kOk[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";

using Lines = std::vector<std::string>;

Timeouts ShortRemoteAccess() {
    Timeouts timeouts = TestTimeouts();
    timeouts.remoteAccess = {std::chrono::milliseconds{200}, std::chrono::milliseconds{200}};
    return timeouts;
}

class RemoteAccessRun : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(InPrivateNetworkNamespace(&why)) << why;
        WriteHostsFile({std::string("127.0.0.1\t") + VEMO_WEB_ORDER_HOST});
    }
    // Runs with the basic stages passing (`installed`: the appliance is
    // found) and the production remote-access part.
    void Run(bool installed, bool remoteAccessMode = false) {
        // Short time-outs where a server stays silent: the plan's own tests
        // and the lab wait out the real ones.
        const DiagnosisProbes real =
            shortTimeouts_ ? RealProbes(ShortRemoteAccess()) : ProductionProbes();
        // The basic stages pass without a peer: the fakes' answers.
        DiagnosisProbes probes = FakeProbes({.installed = installed});
        probes.diagnoseRemoteAccess = real.diagnoseRemoteAccess;
        probes.diagnoseRemoteAccessOption = real.diagnoseRemoteAccessOption;
        RunDiagnosis(view_, probes, remoteAccessMode);
    }

    // The log without timestamps.
    std::string Log() const { return MarkTimestamps(log_.bytes(), ""); }

    bool shortTimeouts_ = false;
    ProxyEnvironment env_;
    RecorderSink view_;
    TempLog log_;
};

const Lines kInstalled = {Line(143), Line(149), "\r\n", Line(144)};
const Lines kAllPassed = {Line(143), Line(136), "\r\n", Line(144)};

Lines Plus(Lines lines, const Lines& more) {
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

std::string Report(const std::string& body) {
    return std::string("POST /web-order/vemochecker.php HTTP/1.1\r\nHost: ") + VEMO_WEB_ORDER_HOST +
           ":8080\r\nUser-Agent: vemochecker\r\n"
           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 6\r\n\r\n" +
           body;
}

TEST_F(RemoteAccessRun, InstalledReportsOk) {
    RasPlanServers servers(VEMO_RAS_PRIMARY, kAlias);
    HttpPeer webOrder({HttpPeer::Send(kOk)}, 8080);
    Run(true);
    EXPECT_EQ(view_.lines(), Plus(kInstalled, {Line(148)}));
    EXPECT_EQ(view_.completions(), std::vector<RunEnd>{RunEnd::kVerdict});
    EXPECT_EQ(servers.totalExchanges(), 10u);
    EXPECT_EQ(webOrder.Request(), Report("RAS=OK"));
    EXPECT_TRUE(
        Log().ends_with("[info]Diagnosing remote access availability...\r\n"
                        "[info]Diagnosing remote access availability succeeded.\r\n"
                        "[message]" +
                        Line(148) + "[info]Notifying web order succeeded.\r\n"))
        << Log();
}

TEST_F(RemoteAccessRun, AllPassedDoesNotReport) {
    RasPlanServers servers(VEMO_RAS_PRIMARY, kAlias);
    ScriptedTcpPeer webOrder({ScriptedTcpPeer::ReadToEnd()}, "127.0.0.1", 8080);
    Run(false);
    EXPECT_EQ(view_.lines(), Plus(kAllPassed, {Line(148)}));
    EXPECT_EQ(view_.completions(), std::vector<RunEnd>{RunEnd::kVerdict});
    EXPECT_FALSE(webOrder.accepted());
    EXPECT_EQ(Log().find("web order"), std::string::npos);
}

// The alias answers without "Port"; web order answers 500. Only the
// verdict is shown; the report's failure is logged with no text.
TEST_F(RemoteAccessRun, InstalledMappingReportsNg) {
    RasPlanServers servers(VEMO_RAS_PRIMARY, kAlias);
    servers.aliasUdp().SetResponder(RasAnsweringWith({{"Alias", kAlias}}));
    HttpPeer webOrder(
        {HttpPeer::Send("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n")}, 8080);
    Run(true);
    EXPECT_EQ(view_.lines(), Plus(kInstalled, {Line(145)}));
    EXPECT_EQ(view_.completions(), std::vector<RunEnd>{RunEnd::kVerdict});
    EXPECT_EQ(webOrder.Request(), Report("RAS=NG"));
    // The detail ends its line: with the system text's line end when the
    // thread's last system error is set, else with one of its own.
    const std::regex tail(
        "\\[error\\]Diagnosing remote access availability failed\\.\r\n"
        "\\[message\\]" +
        LoadResourceText(145) +
        "\r\n"
        "\\[error\\]0x01: AaaResponseGetOption at aaa_client line \\d+: Port is not found"
        "( :[^\r\n]*)?\r\n"
        "\\[error\\]Notifying web order failed\\.\r\n"
        "\\[error\\]\r\n$");
    EXPECT_TRUE(std::regex_search(Log(), tail)) << Log();
}

// The test passes, the report cannot be sent: text 150 under the verdict.
TEST_F(RemoteAccessRun, InstalledReportNotListening) {
    RasPlanServers servers(VEMO_RAS_PRIMARY, kAlias);
    Run(true);
    EXPECT_EQ(view_.lines(), Plus(kInstalled, {Line(148), Line(150)}));
    EXPECT_EQ(view_.completions(), std::vector<RunEnd>{RunEnd::kVerdict});
    const std::regex tail(
        "\\[error\\]Notifying web order failed\\.\r\n"
        "\\[error\\]0xFF: RasCheckPutResult at rascheck line \\d+: HttpSendRequest failed: " +
        std::regex_replace(std::string(VEMO_WEB_ORDER_HOST), std::regex("\\."), "\\.") +
        " :[^\r\n]+\r\n"
        "\r\n"  // the system text's line end, then the entry's own
        "\\[message\\]" +
        LoadResourceText(150) + "\r\n$");
    EXPECT_TRUE(std::regex_search(Log(), tail)) << Log();
}

TEST_F(RemoteAccessRun, BothServersSilent) {
    RasPlanServers primary(VEMO_RAS_PRIMARY, kAlias);
    RasPlanServers secondary(VEMO_RAS_SECONDARY, kSecondaryAlias);
    primary.udp(6654).SetResponder(RasSilent());
    secondary.udp(6654).SetResponder(RasSilent());
    shortTimeouts_ = true;
    Run(false);
    EXPECT_EQ(view_.lines(), Plus(kAllPassed, {Line(146)}));
    EXPECT_EQ(view_.completions(), std::vector<RunEnd>{RunEnd::kVerdict});
    EXPECT_TRUE(std::regex_search(
        Log(), std::regex("\\[error\\]0x02: AaaClientRecv at aaa_client line \\d+: "
                          "SockStreamReaderRead timeout: ")))
        << Log();
}

// Both servers answer with a status other than 200: no verdict of the
// remote-access kind, the run terminates.
TEST_F(RemoteAccessRun, BothServersAnswerWithAnError) {
    RasPlanServers primary(VEMO_RAS_PRIMARY, kAlias);
    RasPlanServers secondary(VEMO_RAS_SECONDARY, kSecondaryAlias);
    primary.udp(6654).SetResponder(RasAnsweringStatus(503, "Busy", kAlias));
    secondary.udp(6654).SetResponder(RasAnsweringStatus(503, "Busy", kAlias));
    Run(false);
    EXPECT_EQ(view_.lines(), Plus(kAllPassed, {Line(129)}));
    EXPECT_EQ(view_.completions(), std::vector<RunEnd>{RunEnd::kTerminated});
    EXPECT_TRUE(std::regex_search(
        Log(),
        std::regex("\\[error\\]0x01: _AaaTestRun at rascheck line \\d+: Busy( :[^\r\n]*)?\r\n$")))
        << Log();
}

TEST_F(RemoteAccessRun, RemoteAccessModePasses) {
    RasPlanServers servers(VEMO_RAS_PRIMARY, kAlias);
    Run(false, true);
    std::string shown = LoadResourceText(IDS_RAS_OPTION_OK);
    // The server's address sits on the loopback as a /32.
    shown.replace(shown.find("%s"), 2, std::string(VEMO_RAS_PRIMARY) + " /32");
    EXPECT_EQ(view_.lines(), (Lines{Line(144), shown + "\r\n"}));
    EXPECT_EQ(view_.completions(), std::vector<RunEnd>{RunEnd::kVerdict});
    EXPECT_EQ(servers.tcp().exchanges().size(), 1u);
    EXPECT_EQ(servers.aliasTcp().exchanges().size(), 1u);
    EXPECT_TRUE(Log().starts_with("[message]" + Line(144) +
                                  "[info]Diagnosing option services...\r\n"
                                  "[info]Diagnosing remote access availability...\r\n"))
        << Log();
}

TEST_F(RemoteAccessRun, RemoteAccessModeTcp443) {
    struct Case {
        const char* name;
        bool closeAlias;
        unsigned verdict;
    } cases[] = {{"alias refused", true, 155}, {"server refused", false, 154}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecorderSink view;
        TempLog log;
        RasPlanServers servers(VEMO_RAS_PRIMARY, kAlias);
        if (c.closeAlias) {
            servers.CloseAliasTcp();
        } else {
            servers.CloseTcp();
        }
        DiagnosisProbes probes = ProductionProbes();
        RunDiagnosis(view, probes, true);
        EXPECT_EQ(view.lines(), (Lines{Line(144), Line(c.verdict)}));
        EXPECT_EQ(view.completions(), std::vector<RunEnd>{RunEnd::kVerdict});
    }
}

// Both servers answer with an empty "Port": an error, and the run terminates.
TEST_F(RemoteAccessRun, RemoteAccessModeServerWithoutPort) {
    RasPlanServers primary(VEMO_RAS_PRIMARY, kAlias);
    RasPlanServers secondary(VEMO_RAS_SECONDARY, kSecondaryAlias);
    for (RasPlanServers* servers : {&primary, &secondary}) {
        servers->udp(6654).SetResponder(RasAnsweringWith({{"Alias", kAlias}, {"Port", ""}}));
    }
    Run(false, true);
    EXPECT_EQ(view_.lines(), (Lines{Line(144), Line(129)}));
    EXPECT_EQ(view_.completions(), std::vector<RunEnd>{RunEnd::kTerminated});
}

}  // namespace
