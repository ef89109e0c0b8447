// Name resolution, inside a private network namespace: names come from its
// own hosts file or from a scripted name server on its own loopback.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "diagnosis/diagnosis_run.h"
#include "diagnosis/probes.h"
#include "diagnosis/probe_socket.h"
#include "platform/endpoints.h"
#include "platform/socket_error.h"
#include "support/recorders.h"
#include "support/expected_text.h"
#include "support/netns_env.h"
#include "support/scripted_peer.h"
#include "support/temp_log.h"
#include "support/timing.h"

namespace {

using Answer = ScriptedNameServer::Answer;
const std::string kUntouched = "left as it was";

class NameResolution : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(InPrivateNetworkNamespace(&why)) << why;
        WriteHostsFile(
            {"192.0.2.1\tone.vemo.test", "192.0.2.2\ttwo.vemo.test", "192.0.2.3\tthree.vemo.test"});
    }
};

TEST_F(NameResolution, ResolveAddressFromTheHostsFile) {
    sockaddr_in a = ProbeSocket::ResolveAddress("two.vemo.test", 80);
    EXPECT_EQ(a.sin_family, AF_INET);
    EXPECT_EQ(ntohs(a.sin_port), 80);
    EXPECT_EQ(ntohl(a.sin_addr.s_addr), 0xc0000202u);
}

TEST_F(NameResolution, AllNamesFromTheHostsFileResolve) {
    std::string errorText = kUntouched;
    const char* names[] = {"one.vemo.test", "two.vemo.test", "three.vemo.test"};
    EXPECT_EQ(CheckNameResolutionOf(names, RunLog(), errorText), probe_result::kSuccess);
    EXPECT_EQ(errorText, kUntouched);
}

// Each failure of the resolver: its result, the text of its socket error,
// and the names after the failing one are not asked for.
struct Failure {
    const char* name;
    Answer answer;
    int code;
    int result;
    const char* shortText;
};

void PrintTo(const Failure& f, std::ostream* os) {
    *os << f.name;
}

class NameResolutionFailure : public NameResolution,
                              public ::testing::WithParamInterface<Failure> {};

TEST_P(NameResolutionFailure, StopsAtTheFirstFailure) {
    const Failure& f = GetParam();
    ScriptedNameServer server(
        {{"bad.vemo.test", f.answer}, {"later.vemo.test", Answer::kNoSuchName}});
    const char* names[] = {"one.vemo.test", "two.vemo.test", "bad.vemo.test", "later.vemo.test"};
    std::string errorText = kUntouched;
    EXPECT_EQ(CheckNameResolutionOf(names, RunLog(), errorText), f.result);
    EXPECT_TRUE(std::regex_match(errorText, TableMessage(f.shortText))) << errorText;
    EXPECT_EQ(server.queries(), std::vector<std::string>{"bad.vemo.test"});

    SocketError e(0, "");
    try {
        ProbeSocket::ResolveAddress("bad.vemo.test", 0);
        ADD_FAILURE() << "resolved";
    } catch (const SocketError& raised) {
        e = raised;
    }
    EXPECT_EQ(e.socketError(), f.code);
}

INSTANTIATE_TEST_SUITE_P(
    Resolver, NameResolutionFailure,
    ::testing::Values(Failure{"no_such_name", Answer::kNoSuchName, WSAHOST_NOT_FOUND,
                              probe_result::kNotResolved, "Host not found."},
                      Failure{"no_address_record", Answer::kNoData, WSANO_DATA,
                              probe_result::kNoAddressRecord,
                              "Valid name, no data record of requested type."},
                      Failure{"server_failure", Answer::kServerFail, WSATRY_AGAIN,
                              probe_result::kNotResolved, "Nonauthoritative host not found."},
                      Failure{"refused", Answer::kRefused, WSATRY_AGAIN, probe_result::kNotResolved,
                              "Nonauthoritative host not found."}),
    [](const auto& info) { return std::string(info.param.name); });

// A network without a working name server: nothing answers on port 53.
TEST_F(NameResolution, NoNameServerFailsTheFirstName) {
    const char* names[] = {"nowhere.vemo.test", "one.vemo.test"};
    std::string errorText = kUntouched;
    EXPECT_EQ(CheckNameResolutionOf(names, RunLog(), errorText), probe_result::kNotResolved);
    EXPECT_TRUE(std::regex_match(errorText, TableMessage("Nonauthoritative host not found.")))
        << errorText;
}

TEST_F(NameResolution, TheLastNameFailingIsAFailure) {
    ScriptedNameServer server({{"bad.vemo.test", Answer::kNoSuchName}});
    const char* names[] = {"one.vemo.test", "two.vemo.test", "bad.vemo.test"};
    std::string errorText;
    EXPECT_EQ(CheckNameResolutionOf(names, RunLog(), errorText), probe_result::kNotResolved);
}

// The built-in names, answered here by the private hosts file only.
TEST_F(NameResolution, BuiltInNames) {
    std::string errorText = kUntouched;
    WriteHostsFile({std::string("192.0.2.1\t") + VEMO_HOST_CORP,
                    std::string("192.0.2.2\t") + VEMO_HOST_TAVI,
                    std::string("192.0.2.3\t") + VEMO_HOST_SEARCH});
    EXPECT_EQ(CheckNameResolution(RunLog(), errorText), probe_result::kSuccess);
    EXPECT_EQ(errorText, kUntouched);

    // The third name missing: the first two are not enough.
    WriteHostsFile(
        {std::string("192.0.2.1\t") + VEMO_HOST_CORP, std::string("192.0.2.2\t") + VEMO_HOST_TAVI});
    ScriptedNameServer server({{VEMO_HOST_SEARCH, Answer::kNoSuchName}});
    EXPECT_EQ(CheckNameResolution(RunLog(), errorText), probe_result::kNotResolved);
    EXPECT_EQ(errorText.rfind("Host not found. (vmsocket:", 0), 0u) << errorText;
    EXPECT_EQ(server.queries(), std::vector<std::string>{VEMO_HOST_SEARCH});
}

// The HTTP probe with a host name: resolved and logged before it connects,
// or not resolved and never connecting.
TEST_F(NameResolution, HttpProbeResolvesAHostName) {
    WriteHostsFile({"127.0.0.1\tpeer.vemo.test"});
    ScriptedTcpPeer peer({ScriptedTcpPeer::ReadRequest(),
                          ScriptedTcpPeer::Send("HTTP/1.0 200 OK\r\n\r\nx"),
                          ScriptedTcpPeer::Close()});
    TempLog log;
    std::string errorText = kUntouched;
    EXPECT_EQ(ConnectNocServerHttp("peer.vemo.test", peer.portText().c_str(), "/p", RunLog(),
                                   errorText, TestTimeouts()),
              probe_result::kSuccess);
    const auto entries = log.entries();
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries[0], "[info]Address resolution for peer.vemo.test is succeeded.");
    EXPECT_EQ(entries[1], "[info]Connection was established.");
    EXPECT_EQ(peer.received(),
              "GET /p HTTP/1.0\r\nAccept: text/*\r\nUser-Agent: vemochecker\r\n\r\n");
}

TEST_F(NameResolution, HttpProbeWithAnUnresolvableName) {
    ScriptedNameServer server(
        {{"gone.vemo.test", Answer::kNoSuchName}, {"empty.vemo.test", Answer::kNoData}});
    ScriptedTcpPeer peer({ScriptedTcpPeer::ReadToEnd()});
    for (auto [name, result, text] :
         {std::tuple{"gone.vemo.test", probe_result::kNotResolved, "Host not found."},
          std::tuple{"empty.vemo.test", probe_result::kNoAddressRecord,
                     "Valid name, no data record of requested type."}}) {
        TempLog log;
        std::string errorText = kUntouched;
        const int before = OpenDescriptorCount();
        EXPECT_EQ(ConnectNocServerHttp(name, peer.portText().c_str(), "/p", RunLog(), errorText,
                                       TestTimeouts()),
                  result);
        EXPECT_EQ(OpenDescriptorCount(), before);
        EXPECT_TRUE(std::regex_match(errorText, TableMessage(text))) << errorText;
        EXPECT_TRUE(log.entries().empty());
    }
    EXPECT_FALSE(peer.accepted());
}

}  // namespace
