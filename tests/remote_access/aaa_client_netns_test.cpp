// Name resolution, inside a namespace of its own with private hosts and
// resolver files (the test may rewrite them).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/failure_text.h"
#include "platform/socket_error.h"
#include "ras_test_util.h"
#include "remote_access/aaa_client.h"
#include "remote_access/ras_exchange.h"
#include "support/netns_env.h"
#include "support/ras_test_server.h"
#include "support/timing.h"

namespace {

const ExchangeTimeouts kWaits = TestTimeouts().remoteAccess;

class Resolution : public NamespaceTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(NamespaceTest::SetUp());
        // Names come from the hosts file only: a missing name is a definite
        // "no such host", never a question to a name server.
        WritePrivateEtcFile("nsswitch.conf", "hosts: files\n");
        WriteHostsFile({"127.0.0.3\tras-test.vemo.test"});
    }
};

TEST_F(Resolution, UnknownHostIsANetworkReason) {
    AaaConnection connection;
    const Status failed = AaaClientConnect(connection, true, "no-such-host.vemo.test", 6654, 0);
    EXPECT_FALSE(connection.open());
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->kind, FailureKind::kNetwork);
    EXPECT_EQ(failed->socketError, WSAHOST_NOT_FOUND);
    const std::string detail = FailureDetailLine(failed);
    EXPECT_TRUE(detail.starts_with("0x02: AaaClientConnect at aaa_client line ")) << detail;
    EXPECT_EQ(FailureMessage(*failed).rfind("getaddrinfo failed", 0), 0u) << detail;
}

TEST_F(Resolution, NamesFromTheHostsFile) {
    for (const char* host : {"localhost", "ras-test.vemo.test"}) {
        std::string address = std::string(host) == "localhost" ? "127.0.0.1" : "127.0.0.3";
        for (PeerProto proto : {PeerProto::Udp, PeerProto::Tcp}) {
            ScriptedPeer peer(proto, address);
            peer.SetDefault({PeerSend(AnswerText(200, "OK", {{"Alias", "a"}, {"Port", "1"}}))});
            RasTestResult result{};
            FailureTrail trail;
            EXPECT_FALSE(RunTestExchange(host, peer.port(), 0, 0, result, proto == PeerProto::Udp,
                                         kWaits, trail))
                << host << ": " << FailureDetailLine(trail.last());
            EXPECT_EQ(peer.exchanges().size(), 1u);
        }
    }
}

}  // namespace
