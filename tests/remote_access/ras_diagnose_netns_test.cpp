// The local network text from the system's own address table, and the
// built-in web-order host, inside a network namespace of the test's own:
// addresses are added to its loopback and its hosts file is private.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/endpoints.h"
#include "platform/failure_text.h"
#include "platform/resource_text.h"
#include "remote_access/aaa_client.h"
#include "remote_access/failure_trail.h"
#include "remote_access/ras_diagnose.h"
#include "remote_access/ras_plans.h"
#include "remote_access/ras_web_order.h"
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

// Every test leaves the loopback and the /etc files as it found them.
class InNamespace : public NamespaceTest {
protected:
    // Runs `ip` with these arguments inside the namespace.
    static void Ip(const std::string& arguments) {
        ASSERT_EQ(std::system(("ip " + arguments).c_str()), 0) << "ip " << arguments;
    }
    ProxyEnvironment env_;
};

using LocalNetwork = InNamespace;

// Addresses with three masks on the loopback, after those netns-run put
// there: each is found by its own address, and the last row stands in when
// none matches.
TEST_F(LocalNetwork, FromTheSystemsAddressTable) {
    Ip("addr add 192.168.77.5/24 dev lo");
    Ip("addr add 10.1.2.3/25 dev lo");
    Ip("addr add 10.200.0.1/8 dev lo");
    struct Case {
        const char* local;
        const char* text;
    } cases[] = {
        {"192.168.77.5", "192.168.77.0 /24"}, {"10.1.2.3", "10.1.2.0 /25"},
        {"10.200.0.1", "10.0.0.0 /08"},       {"127.0.0.1", "127.0.0.0 /08"},
        {"192.168.77.6", "10.0.0.0 /08"},  // no row: the last one
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LocalNetworkOf(c.local), c.text) << c.local;
    }
    EXPECT_EQ(LocalNetworkOf(VEMO_RAS_PRIMARY), std::string(VEMO_RAS_PRIMARY) + " /32");
}

TEST_F(LocalNetwork, NoAddressAtAll) {
    Ip("addr flush dev lo");
    std::vector<LocalAddressRow> rows;
    ASSERT_TRUE(ReadLocalAddressTable(&rows));
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(LocalNetworkOf("127.0.0.1"), RAS_NETWORK_UNKNOWN);
}

// The remote-access mode's step with its real plan and address table: the
// network shown is the one of the interface the server was reached through.
TEST_F(LocalNetwork, ShownAfterAPassingPlan) {
    Ip("addr add 192.168.77.5/24 dev lo");
    Ip("addr add 10.1.2.3/25 dev lo");
    Ip("addr add 10.200.0.1/8 dev lo");
    struct Case {
        const char* server;
        const char* network;
    } cases[] = {
        {"192.168.77.5", "192.168.77.0 /24"},
        {"10.1.2.3", "10.1.2.0 /25"},
        {"10.200.0.1", "10.0.0.0 /08"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        RasPlanServers servers(c.server, kAlias);
        RecorderSink view;
        TempLog log;
        RasDiagnoseSteps steps = RasProductionSteps(TestTimeouts());
        const std::string server = c.server;
        steps.runOption = [server](DiagnosisEvents& events) {
            return RasCheckRunOptionWith(server.c_str(), "127.0.0.99", TestTimeouts().remoteAccess,
                                         events);
        };
        EXPECT_EQ(DiagnoseRemoteAccessOption(view, steps).verdict, RemoteAccessVerdict::kAvailable);
        std::string shown = LoadResourceText(IDS_RAS_OPTION_OK);
        shown.replace(shown.find("%s"), 2, c.network);
        EXPECT_EQ(view.lines(), std::vector<std::string>{shown + "\r\n"});
    }
}

using WebOrderHost = InNamespace;

TEST_F(WebOrderHost, ReportsToTheBuiltInHostOnPort8080) {
    WriteHostsFile({std::string("127.0.0.1\t") + VEMO_WEB_ORDER_HOST});
    HttpPeer peer({HttpPeer::Send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")}, 8080);
    const Status failed =
        RasCheckPutResult(kRemoteAccessTcp443Alias, TestTimeouts().webOrder, NoEvents()).failure;
    EXPECT_FALSE(failed) << FailureDetailLine(failed);
    EXPECT_EQ(peer.Request(), std::string("POST /web-order/vemochecker.php HTTP/1.1\r\n") +
                                  "Host: " + VEMO_WEB_ORDER_HOST +
                                  ":8080\r\n"
                                  "User-Agent: vemochecker\r\n"
                                  "Content-Type: application/x-www-form-urlencoded\r\n"
                                  "Content-Length: 6\r\n"
                                  "\r\n"
                                  "RAS=NG");
}

TEST_F(WebOrderHost, UnknownHostFailsAtTheSendStepNamingIt) {
    WriteHostsFile({});
    const Status failed =
        RasCheckPutResult(kRemoteAccessPassed, TestTimeouts().webOrder, NoEvents()).failure;
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->kind, FailureKind::kSystem);
    EXPECT_EQ(FailureMessage(*failed).rfind(
                  std::string("HttpSendRequest failed: ") + VEMO_WEB_ORDER_HOST, 0),
              0u)
        << FailureDetailLine(failed);
}

}  // namespace
