// Name resolution, inside a private network namespace: names come from its
// own hosts file or from a scripted name server on its own loopback.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "diagnosis/diagnosis_run.h"
#include "diagnosis/probe_socket.h"
#include "diagnosis/probes.h"
#include "platform/endpoints.h"
#include "platform/failure_text.h"
#include "platform/socket_error.h"
#include "support/expected_text.h"
#include "support/netns_env.h"
#include "support/recorders.h"
#include "support/scripted_peer.h"
#include "support/temp_log.h"
#include "support/timing.h"

namespace {

using Answer = ScriptedNameServer::Answer;

// Every test starts with three names that resolve without a name server. A test that needs other
// names calls WriteHostsFile again, which replaces these lines instead of adding to them.
class NameResolution : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        // A fatal failure here leaves SetUp before the hosts file is written, and gtest then skips
        // the test body, so nothing runs outside the private namespace.
        ASSERT_TRUE(InPrivateNetworkNamespace(&why)) << why;
        WriteHostsFile(
            {"192.0.2.1\tone.vemo.test", "192.0.2.2\ttwo.vemo.test", "192.0.2.3\tthree.vemo.test"});
    }
};

TEST_F(NameResolution, ResolveAddressFromTheHostsFile) {
    const Result<sockaddr_in> a = ProbeSocket::ResolveAddress("two.vemo.test", 80);
    ASSERT_TRUE(a) << FailureText(a.failure());
    EXPECT_EQ(ntohl(a.value().sin_addr.s_addr), 0xc0000202u);
    EXPECT_EQ(ntohs(a.value().sin_port), 80);
}

TEST_F(NameResolution, AllNamesFromTheHostsFileResolve) {
    const char* names[] = {"one.vemo.test", "two.vemo.test", "three.vemo.test"};
    const NameResolutionResult all = CheckNameResolutionOf(names);
    ASSERT_TRUE(all.lastName);
    EXPECT_EQ(all.lastName->host, "three.vemo.test");  // the last one looked up
    const ProbeResult& result = all.probe;
    EXPECT_EQ(result.outcome, ProbeOutcome::kSuccess);
    EXPECT_EQ(result.errorText, "");
    EXPECT_FALSE(result.failure);
}

// Each failure of the resolver: its result, the text of its socket error,
// and the names after the failing one are not asked for.
struct ResolverCase {
    // Becomes the last part of the test's name, so it has to be unique and made of letters, digits
    // and underscores only.
    const char* name;
    Answer answer;
    // The number expected in the failure's socketError.
    int code;
    ProbeOutcome result;
    const char* shortText;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of ResolverCase.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const ResolverCase& f, std::ostream* os) {
    *os << f.name;
}

class NameResolutionFailure : public NameResolution,
                              public ::testing::WithParamInterface<ResolverCase> {};

TEST_P(NameResolutionFailure, StopsAtTheFirstFailure) {
    const ResolverCase& f = GetParam();
    // The server also knows later.vemo.test, so a check that wrongly went on after the failure
    // would leave that name in queries().
    ScriptedNameServer server(
        {{"bad.vemo.test", f.answer}, {"later.vemo.test", Answer::kNoSuchName}});
    const char* names[] = {"one.vemo.test", "two.vemo.test", "bad.vemo.test", "later.vemo.test"};
    const ProbeResult result = CheckNameResolutionOf(names).probe;
    EXPECT_EQ(result.outcome, f.result);
    EXPECT_TRUE(std::regex_match(result.errorText, TableMessage(f.shortText))) << result.errorText;
    // One exact list covers three rules: the two hosts file names never reach the server, the
    // failing name is asked for once, and the name after it is not asked for.
    EXPECT_EQ(server.queries(), std::vector<std::string>{"bad.vemo.test"});
    ASSERT_TRUE(result.failure);
    EXPECT_EQ(result.failure->socketError, f.code);
    EXPECT_EQ(result.failure->kind, FailureKind::kNetwork);

    // The same lookup without the check around it has to report the same number. It comes after
    // the queries() comparison because it may ask the server again.
    const Result<sockaddr_in> resolved = ProbeSocket::ResolveAddress("bad.vemo.test", 0);
    ASSERT_FALSE(resolved);
    EXPECT_EQ(resolved.failure().socketError, f.code);
    EXPECT_EQ(resolved.failure().operation, "getaddrinfo");
}

// Two pairs of cases differ in one respect: a server failure and a refusal share WSATRY_AGAIN and
// its text, while a name without an address record is the only one with an outcome other than
// kNotResolved.
INSTANTIATE_TEST_SUITE_P(
    Resolver, NameResolutionFailure,
    ::testing::Values(ResolverCase{"no_such_name", Answer::kNoSuchName, WSAHOST_NOT_FOUND,
                                   ProbeOutcome::kNotResolved, "Host not found."},
                      ResolverCase{"no_address_record", Answer::kNoData, WSANO_DATA,
                                   ProbeOutcome::kNoAddressRecord,
                                   "Valid name, no data record of requested type."},
                      ResolverCase{"server_failure", Answer::kServerFail, WSATRY_AGAIN,
                                   ProbeOutcome::kNotResolved, "Nonauthoritative host not found."},
                      ResolverCase{"refused", Answer::kRefused, WSATRY_AGAIN,
                                   ProbeOutcome::kNotResolved, "Nonauthoritative host not found."}),
    [](const auto& info) { return std::string(info.param.name); });

// A network without a working name server: nothing answers on port 53.
// The name that failed is the one the check names.
TEST_F(NameResolution, NoNameServerFailsTheFirstName) {
    // The second name is in the hosts file and would resolve, so a check that carried on would end
    // with one.vemo.test as lastName.
    const char* names[] = {"nowhere.vemo.test", "one.vemo.test"};
    const NameResolutionResult looked = CheckNameResolutionOf(names);
    ASSERT_TRUE(looked.lastName);
    EXPECT_EQ(looked.lastName->host, "nowhere.vemo.test");
    EXPECT_EQ(looked.lastName->protocol, "dns");
    const ProbeResult& result = looked.probe;
    EXPECT_EQ(result.outcome, ProbeOutcome::kNotResolved);
    EXPECT_TRUE(
        std::regex_match(result.errorText, TableMessage("Nonauthoritative host not found.")))
        << result.errorText;
}

TEST_F(NameResolution, TheLastNameFailingIsAFailure) {
    // Two successes come first, so an outcome taken from them, or from any one name passing, would
    // show here.
    ScriptedNameServer server({{"bad.vemo.test", Answer::kNoSuchName}});
    const char* names[] = {"one.vemo.test", "two.vemo.test", "bad.vemo.test"};
    EXPECT_EQ(CheckNameResolutionOf(names).probe.outcome, ProbeOutcome::kNotResolved);
}

// The built-in names, answered here by the private hosts file only.
TEST_F(NameResolution, BuiltInNames) {
    WriteHostsFile({std::string("192.0.2.1\t") + VEMO_HOST_CORP,
                    std::string("192.0.2.2\t") + VEMO_HOST_TAVI,
                    std::string("192.0.2.3\t") + VEMO_HOST_SEARCH});
    // No scripted server exists yet, so success means that the hosts file alone answered.
    ProbeResult result = CheckNameResolution().probe;
    EXPECT_EQ(result.outcome, ProbeOutcome::kSuccess);
    EXPECT_EQ(result.errorText, "");

    // The third name missing: the first two are not enough.
    WriteHostsFile(
        {std::string("192.0.2.1\t") + VEMO_HOST_CORP, std::string("192.0.2.2\t") + VEMO_HOST_TAVI});
    ScriptedNameServer server({{VEMO_HOST_SEARCH, Answer::kNoSuchName}});
    result = CheckNameResolution().probe;
    EXPECT_EQ(result.outcome, ProbeOutcome::kNotResolved);
    // rfind with position 0 can match only at the start, which makes this a prefix test; the
    // detail block after the first line is left unchecked.
    EXPECT_EQ(result.errorText.rfind("Host not found. (vmsocket:180)\n", 0), 0u)
        << result.errorText;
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
    EXPECT_EQ(
        ConnectNocServerHttp("peer.vemo.test", peer.port(), "/p", RunLog(), TestTimeouts()).outcome,
        ProbeOutcome::kSuccess);
    const auto entries = log.entries();
    // Guards the two indexed reads below. Entries after the second may exist and are not compared.
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries[0], "[info]Address resolution for peer.vemo.test is succeeded.");
    EXPECT_EQ(entries[1], "[info]Connection was established.");
    EXPECT_EQ(peer.received(),
              "GET /p HTTP/1.0\r\nAccept: text/*\r\nUser-Agent: vemochecker\r\n\r\n");
}

TEST_F(NameResolution, HttpProbeWithAnUnresolvableName) {
    ScriptedNameServer server(
        {{"gone.vemo.test", Answer::kNoSuchName}, {"empty.vemo.test", Answer::kNoData}});
    // The peer listens although no connection is expected; otherwise accepted() could not tell a
    // probe that never connected from one that was refused.
    ScriptedTcpPeer peer({ScriptedTcpPeer::ReadToEnd()});
    for (auto [name, result, text] :
         {std::tuple{"gone.vemo.test", ProbeOutcome::kNotResolved, "Host not found."},
          std::tuple{"empty.vemo.test", ProbeOutcome::kNoAddressRecord,
                     "Valid name, no data record of requested type."}}) {
        TempLog log;
        // Counted once the servers and the log exist, so that what they hold open is in both
        // counts and a difference points to a socket the probe left behind.
        const int before = OpenDescriptorCount();
        const ProbeResult probed =
            ConnectNocServerHttp(name, peer.port(), "/p", RunLog(), TestTimeouts());
        EXPECT_EQ(probed.outcome, result);
        EXPECT_EQ(OpenDescriptorCount(), before);
        EXPECT_TRUE(std::regex_match(probed.errorText, TableMessage(text))) << probed.errorText;
        // The failure comes back in the result only; the probe itself writes no entry, not even
        // for the address resolution.
        EXPECT_TRUE(log.entries().empty());
    }
    // Checked after the loop, so it covers both names.
    EXPECT_FALSE(peer.accepted());
}

}  // namespace
