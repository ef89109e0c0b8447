// The service-port probe, inside a private network namespace: loopback
// peers, and an address routed into a black hole with a short SYN retry
// count for the connection time-out.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>

#include "diagnosis/diagnosis_run.h"
#include "diagnosis/probes.h"
#include "support/dropped_connect.h"
#include "support/expected_text.h"
#include "support/netns_env.h"
#include "support/recorders.h"
#include "support/scripted_peer.h"
#include "support/temp_log.h"
#include "support/timing.h"

namespace {

using Peer = ScriptedTcpPeer;

struct Outcome {
    ProbeOutcome result;
    std::string errorText;
    double seconds;
};

// Routes, SYN retries and the hosts file are put back after each test.
class ServicePort : public NamespaceTest {
protected:
    // One probe call; it logs nothing and, once the peer (if any) has seen
    // its end of the connection, leaves no descriptor open.
    static Outcome Probe(const char* host, int port, Peer* peer = nullptr,
                         const Timeouts& timeouts = TestTimeouts()) {
        TempLog log;
        Outcome o{ProbeOutcome::kUnexpected, "(none)", 0};
        const int before = OpenDescriptorCount();
        const auto start = Clock::now();
        const ProbeResult result = ConnectNocServerTcp(host, port, RunLog(), timeouts);
        o.result = result.outcome;
        o.errorText = result.errorText;
        // The failure behind a failed check is handed back with it.
        EXPECT_EQ(result.failure.has_value(), !result.passed());
        o.seconds = SecondsSince(start);
        if (peer != nullptr) {
            EXPECT_TRUE(peer->WaitDone());
        }
        EXPECT_EQ(DescriptorCountBackTo(before), before) << "the probe left a descriptor open";
        EXPECT_TRUE(log.entries().empty());
        return o;
    }
};

// Connected and closed at once: the server sees the end of the stream
// without a single byte.
TEST_F(ServicePort, ListeningPortIsConnectedAndNothingIsSent) {
    Peer peer({Peer::ReadToEnd()});
    Outcome o = Probe("127.0.0.1", peer.port(), &peer);
    EXPECT_EQ(o.result, ProbeOutcome::kSuccess);
    EXPECT_EQ(o.errorText, "");
    EXPECT_TRUE(peer.accepted());
    EXPECT_TRUE(peer.clientClosed());
    EXPECT_EQ(peer.received(), "");
}

// Only the low 16 bits of the port count.
TEST_F(ServicePort, PortTextKeepsItsLow16Bits) {
    Peer peer({Peer::ReadToEnd()});
    Outcome o = Probe("127.0.0.1", 65536 * 3 + peer.port(), &peer);
    EXPECT_EQ(o.result, ProbeOutcome::kSuccess);
    EXPECT_TRUE(peer.accepted());
}

// A refusal is an error of the diagnosis, not a blocked port, whether the
// attempt is bounded by the system alone or by a time of our own.
TEST_F(ServicePort, RefusedPortIsAnError) {
    for (Milliseconds connect : {Milliseconds(0), Milliseconds(2000)}) {
        SCOPED_TRACE(connect.count());
        RefusingPort port;
        Outcome o =
            Probe("127.0.0.1", port.port(), nullptr, TestTimeoutsWith(&Timeouts::connect, connect));
        EXPECT_EQ(o.result, ProbeOutcome::kOtherError);
        EXPECT_TRUE(std::regex_match(
            o.errorText,
            std::regex(R"(Connection refused\. \(vmsocket:\d+\)\n\[Error Detail\]\n[^\n]{34,}\n)")))
            << o.errorText;
        EXPECT_LT(o.seconds, 1.0);
    }
}

// A firewall that drops the attempt silently: the system's connection
// time-out, here shortened to one SYN retry.
TEST_F(ServicePort, DroppedAttemptTimesOut) {
    ShortenConnectTimeout(1);
    RouteIntoBlackHole("192.0.2.99");
    Outcome o = Probe("192.0.2.99", 2703);
    EXPECT_EQ(o.result, ProbeOutcome::kTimeout);
    EXPECT_TRUE(o.errorText.starts_with("Connection timed out.")) << o.errorText;
    EXPECT_GE(o.seconds, kShortConnectTimeoutSeconds - 0.5);
    EXPECT_LT(o.seconds, kShortConnectTimeoutSeconds + 5);
}

// With a connection time of its own, the attempt ends there, long before
// the system gives up, and in the same way.
TEST_F(ServicePort, DroppedAttemptEndsAtItsConnectTime) {
    RouteIntoBlackHole("192.0.2.99");
    Outcome o = Probe("192.0.2.99", 2703, nullptr,
                      TestTimeoutsWith(&Timeouts::connect, Milliseconds(300)));
    EXPECT_EQ(o.result, ProbeOutcome::kTimeout);
    EXPECT_TRUE(std::regex_match(o.errorText, TableMessage("Connection timed out.")))
        << o.errorText;
    EXPECT_GE(o.seconds, 0.29);
    EXPECT_LT(o.seconds, 2.0);
}

// The host text is never resolved: a name becomes the all-ones address,
// to which no connection can be made.
TEST_F(ServicePort, NameIsNotResolved) {
    WriteHostsFile({"127.0.0.1\tport.vemo.test"});
    Peer peer({Peer::ReadToEnd()}, "0.0.0.0");
    Outcome o = Probe("port.vemo.test", peer.port());
    EXPECT_EQ(o.result, ProbeOutcome::kOtherError);
    EXPECT_FALSE(peer.accepted());
    EXPECT_TRUE(std::regex_search(o.errorText, std::regex(R"(\(vmsocket:\d+\)\n\[Error Detail\])")))
        << o.errorText;
}

}  // namespace
