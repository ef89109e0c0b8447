/*
 * Runs remote-access exchanges over loopback against scripted servers and checks the alias and
 * port read, or the failure record, along with the requests the server saw and often the time
 * taken. A table of answers goes through one parameterised test; the tests after it script trouble
 * around the answer, such as silence, dripping, forged datagrams and failing connects, and then
 * call the connect, send and request-line helpers directly. All of them stand on one fixture that
 * compares open descriptors before and after. The fault hooks are globals shared by the whole
 * process, so they have to be back at rest when a test ends. The fixture's trail starts with a
 * known failure, because some records carry on the text of the one before.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>

#include "platform/failure_text.h"
#include "platform/socket_error.h"
#include "ras_test_util.h"
#include "remote_access/aaa_client.h"
#include "remote_access/ras_exchange.h"
#include "support/fault_injection.h"
#include "support/ras_test_server.h"
#include "support/scripted_peer.h"
#include "support/timing.h"

using namespace std::chrono_literals;

namespace {

// Exchanges whose peer answers: short waits, so that one left waiting by a
// fault costs a second, not the program's five.
const ExchangeTimeouts kWaits = TestTimeouts().remoteAccess;

const std::string ANSWER = AnswerText(200, "OK", {{"Alias", "127.0.0.2"}, {"Port", "6654"}});

// Every exchange test ends with as many descriptors open as it began with
// and without closing anything twice.
class Exchange : public ::testing::Test {
protected:
    void SetUp() override {
        // Counted before the test body opens anything, so that what the process already holds is
        // not charged to the test.
        descriptors_ = OpenDescriptorCount();
        g_badCloses = 0;
        g_connectFailures = 0;
        // Time-out records end with the message that was on the trail before them, so the expected
        // texts need a known one to end in.
        trail = FailureTrail(PresetFailure());
    }
    // The test body's locals, peers and connections among them, are destroyed before this runs, so
    // a descriptor still open here has outlived its owner.
    void TearDown() override {
        EXPECT_EQ(DescriptorCountBackTo(descriptors_), descriptors_) << "a socket was left open";
        EXPECT_EQ(g_badCloses.load(), 0) << "a socket was closed twice";
        // Failures that a test ordered but did not use up must not hit the connects of a later
        // test.
        g_connectFailures = 0;
    }

    // The exchanges' failures, after a known earlier one.
    FailureTrail trail;

private:
    int descriptors_ = 0;
};

// ---- The answers a test server may give --------------------------------

struct AnswerCase {
    // Also the test's name suffix in gtest, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    PeerProto proto;
    PeerScript script;  // played for every request
    // Passing: the alias and port read. Failing: the record.
    std::optional<std::pair<std::string, int>> passes;
    // Looked at only when passes is empty; the passing rows leave it as {}.
    ExpectedRecord record;
    // 2 where the receive or the status line fails, since the exchange then asks once more and the
    // script is played again. 1 once a status line was read, even if its code, the alias or the
    // port is then refused: a definite answer is not asked for again.
    int requests;  // requests the server sees
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of AnswerCase.
// Without it a failing row would be shown as raw bytes.
void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << c.name;
}

// A literal with NUL bytes inside, without its terminator.
template <size_t N>
std::string Bytes(const char (&text)[N]) {
    // The length is passed because the constructor that takes only a pointer stops at the first
    // NUL. For "\x00\x01 200 OK\r\n\r\n" N is 14 and the string gets 13 bytes; from the pointer
    // alone it would be empty.
    return std::string(text, N - 1);
}

std::string Big(size_t n, char c) {
    return std::string(n, c);
}

// Each row is a test of its own, with its own trail, fault counters and descriptor check.
class Answers : public Exchange, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(Answers, EndInTheirResult) {
    const AnswerCase& c = GetParam();
    {
        ScriptedPeer peer(c.proto);
        peer.SetDefault(c.script);
        RasTestResult result{};
        auto start = Clock::now();
        // A Status tests true when it holds a failure, so EXPECT_FALSE on it means that the
        // exchange passed.
        const Status failed = RunTestExchange("127.0.0.1", peer.port(), 0, 0, result,
                                              c.proto == PeerProto::Udp, kWaits, trail);
        EXPECT_LT(SecondsSince(start), 4.0) << "no answer here needs a time-out";
        if (c.passes) {
            EXPECT_FALSE(failed) << FailureDetailLine(failed);
            EXPECT_EQ(result.alias, c.passes->first);
            EXPECT_EQ(result.port, c.passes->second);
        } else {
            // The returned failure and the last one on the trail must be the same record, as later
            // failures carry on from the trail.
            EXPECT_TRUE(RecordIs(failed, c.record));
            EXPECT_TRUE(RecordIs(trail.last(), c.record)) << "the failure stays on the trail";
        }
        // Holds for failing rows too: every row gets as far as a connection, and the local port is
        // told from then on, whatever becomes of the answer.
        EXPECT_NE(result.localPort, 0);
        EXPECT_EQ(peer.exchanges().size(), static_cast<size_t>(c.requests));
    }
}

const PeerProto UDP = PeerProto::Udp;
const PeerProto TCP = PeerProto::Tcp;
using Pass = std::pair<std::string, int>;

// Options are found by searching the text for the name, not line by line. With "Alias: x/Port:7"
// before "Port: 9" the port is 7, from inside the alias. With "Alias: Port-host" the first "Port"
// has no colon after it, and the search gives up although "Port: 9" follows. Values lose blanks at
// both ends, and a number ends at the first character that is no digit: "  +12x" is 12. The two
// endless rows need a limit on the whole answer; the UDP one sends about 101,000 bytes at most, so
// a limit raised above that would no longer be met.
INSTANTIATE_TEST_SUITE_P(
    Table, Answers,
    ::testing::Values(
        AnswerCase{"udp_ok", UDP, {PeerSend(ANSWER)}, Pass{"127.0.0.2", 6654}, {}, 1},
        AnswerCase{"tcp_ok", TCP, {PeerSend(ANSWER)}, Pass{"127.0.0.2", 6654}, {}, 1},
        AnswerCase{"tcp_in_small_pieces",
                   TCP,
                   {PeerSend("20"), PeerPause(30), PeerSend("0 OK\r\nAli"), PeerPause(30),
                    PeerSend("as: a\r\nPort: 7\r"), PeerPause(30), PeerSend("\n\r\n")},
                   Pass{"a", 7},
                   {},
                   1},
        AnswerCase{"udp_line_per_datagram",
                   UDP,
                   {PeerSend("200 OK\r\n"), PeerSend("Alias: a\r\n"), PeerSend("Port: 7\r\n"),
                    PeerSend("\r\n")},
                   Pass{"a", 7},
                   {},
                   1},
        AnswerCase{
            "tcp_closed_without_empty_line",
            TCP,
            {PeerSend(AnswerText(200, "OK", {{"Alias", "a"}, {"Port", "7"}}, false)), PeerClose()},
            Pass{"a", 7},
            {},
            1},
        AnswerCase{"nothing_read_after_empty_line",
                   TCP,
                   {PeerSend(AnswerText(200, "OK", {{"Alias", "a"}}) + "Port: 7\r\n")},
                   std::nullopt,
                   {"AaaResponseGetOption", "aaa_client", 1, "Port is not found"},
                   1},
        AnswerCase{"values_trimmed_and_port_read_as_number",
                   UDP,
                   {PeerSend("200 OK\r\nAlias:\t a b \t\r\nPort:  +12x\r\n\r\n")},
                   Pass{"a b", 12},
                   {},
                   1},
        AnswerCase{"no_space_in_status_line",
                   UDP,
                   {PeerSend("200\r\n\r\n")},
                   std::nullopt,
                   {"_AaaClientParseHeader", "aaa_client", 1, "200\r\n"},
                   2},
        AnswerCase{"no_crlf_after_status",
                   TCP,
                   {PeerSend("200 OK"), PeerClose()},
                   std::nullopt,
                   {"_AaaClientParseHeader", "aaa_client", 1, "200"},
                   2},
        AnswerCase{"http_status_line",
                   TCP,
                   {PeerSend("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n")},
                   std::nullopt,
                   {"_AaaTestRun", "rascheck", 1, "200 OK"},
                   1},
        AnswerCase{"status_not_200",
                   UDP,
                   {PeerSend("404 Not Found\r\n\r\n")},
                   std::nullopt,
                   {"_AaaTestRun", "rascheck", 1, "Not Found"},
                   1},
        AnswerCase{"reason_is_never_a_format",
                   UDP,
                   {PeerSend("500 100% %s %n %x\r\n\r\n")},
                   std::nullopt,
                   {"_AaaTestRun", "rascheck", 1, "100% %s %n %x"},
                   1},
        AnswerCase{"empty_alias",
                   UDP,
                   {PeerSend("200 OK\r\nAlias:\r\nPort: 1\r\n\r\n")},
                   std::nullopt,
                   {"AaaResponseGetOption", "aaa_client", 1, "empty line"},
                   1},
        AnswerCase{"blank_alias",
                   UDP,
                   {PeerSend("200 OK\r\nAlias: \t \r\nPort: 1\r\n\r\n")},
                   std::nullopt,
                   {"AaaResponseGetOption", "aaa_client", 1, "empty line"},
                   1},
        AnswerCase{"missing_alias",
                   UDP,
                   {PeerSend(AnswerText(200, "OK", {{"Port", "1"}}))},
                   std::nullopt,
                   {"AaaResponseGetOption", "aaa_client", 1, "Alias is not found"},
                   1},
        AnswerCase{"missing_port",
                   UDP,
                   {PeerSend(AnswerText(200, "OK", {{"Alias", "a"}}))},
                   std::nullopt,
                   {"AaaResponseGetOption", "aaa_client", 1, "Port is not found"},
                   1},
        AnswerCase{"alias_cut_to_127",
                   UDP,
                   {PeerSend(AnswerText(200, "OK", {{"Alias", Big(300, 'a')}, {"Port", "1"}}))},
                   Pass{Big(127, 'a'), 1},
                   {},
                   1},
        AnswerCase{"name_inside_another_line_without_colon",
                   UDP,
                   {PeerSend(AnswerText(200, "OK", {{"Alias", "Port-host"}, {"Port", "9"}}))},
                   std::nullopt,
                   {"AaaResponseGetOption", "aaa_client", 1, "Port is not found"},
                   1},
        AnswerCase{"name_inside_another_line_with_colon",
                   UDP,
                   {PeerSend(AnswerText(200, "OK", {{"Alias", "x/Port:7"}, {"Port", "9"}}))},
                   Pass{"x/Port:7", 7},
                   {},
                   1},
        AnswerCase{"status_line_longer_than_a_line",
                   TCP,
                   {PeerSend("200 " + Big(2000, 'r') + "\r\n" + "Alias: a\r\nPort: 1\r\n\r\n")},
                   std::nullopt,
                   {"_AaaClientParseHeader", "aaa_client", 1, "200"},
                   2},
        AnswerCase{
            "option_line_longer_than_a_line",
            TCP,
            {PeerSend("200 OK\r\nX-Pad: " + Big(3000, 'p') + "\r\nAlias: a\r\nPort: 5\r\n\r\n")},
            Pass{"a", 5},
            {},
            1},
        AnswerCase{
            "binary_bytes_in_options",
            UDP,
            {PeerSend(Bytes("200 OK\r\nX: \x01\x00\xff\xfe\r\nAlias: a\r\nPort: 5\r\n\r\n"))},
            Pass{"a", 5},
            {},
            1},
        AnswerCase{"binary_status_line",
                   UDP,
                   {PeerSend(Bytes("\x00\x01 200 OK\r\n\r\n"))},
                   std::nullopt,
                   {"_AaaClientParseHeader", "aaa_client", 1, ""},
                   2},
        AnswerCase{"tcp_endless_options",
                   TCP,
                   {PeerSend("200 OK\r\n"), PeerFlood("X-More: yes\r\n", 1000000)},
                   std::nullopt,
                   {"AaaClientRecv", "aaa_client", 1, "response too long"},
                   2},
        AnswerCase{
            "udp_endless_options",
            UDP,
            {PeerSend("200 OK\r\n"), PeerFlood("X-More: " + Big(1000, 'm') + "\r\n", 100, 1)},
            std::nullopt,
            {"AaaClientRecv", "aaa_client", 1, "response too long"},
            2},
        AnswerCase{"oversize_datagram",
                   UDP,
                   {PeerSend(AnswerText(200, "OK", {{"Alias", Big(1100, 'a')}, {"Port", "1"}}))},
                   std::nullopt,
                   {"AaaClientRecv", "aaa_client", 2,
                    "SockStreamReaderRead failed: recv failed :Message too long\r\n"
                    " :Message too long\r\n"},
                   2},
        AnswerCase{"closed_after_status_line",
                   TCP,
                   {PeerSend("200 OK\r\n"), PeerClose()},
                   std::nullopt,
                   {"AaaResponseGetOption", "aaa_client", 1, "Alias is not found"},
                   1},
        AnswerCase{"closed_before_status_line",
                   TCP,
                   {PeerClose()},
                   std::nullopt,
                   // Each attempt carries the message recorded before it.
                   {"AaaClientRecv", "aaa_client", 2,
                    std::string("SockStreamReaderRead timeout: SockStreamReaderRead timeout: ") +
                        PRESET_MESSAGE},
                   2},
        AnswerCase{"reset_before_status_line",
                   TCP,
                   {PeerReset()},
                   std::nullopt,
                   {"AaaClientRecv", "aaa_client", 2,
                    "SockStreamReaderRead failed: recv failed :Connection reset by peer\r\n"
                    " :Connection reset by peer\r\n"},
                   2},
        AnswerCase{"datagram_from_another_source_is_not_read",
                   UDP,
                   {PeerSendFromOther(AnswerText(200, "OK", {{"Alias", "evil"}, {"Port", "66"}})),
                    PeerPause(50), PeerSend(ANSWER)},
                   Pass{"127.0.0.2", 6654},
                   {},
                   1}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Failures around the answer ----------------------------------------

// Each of the two attempts waits the exchange's time-out, then the exchange
// fails as a time-out. The delayed exchange waits its own, longer one.
TEST_F(Exchange, SilentServerTimesOutOncePerAttempt) {
    struct Case {
        bool delay;
        // The plain exchange uses the first wait, the delayed one the second. The unused one is 2
        // s in both rows, so picking the wrong one would take 4 s for two attempts and break the
        // upper bound.
        ExchangeTimeouts timeouts;
        // Two waits of 200 ms make 0.4 s and two of 300 ms make 0.6 s; the 0.01 s taken off allows
        // for timer rounding.
        double least;  // two attempts' waits
        double most;
    } cases[] = {{false, {200ms, 2s}, 0.39, 1.2}, {true, {2s, 300ms}, 0.59, 1.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delay ? "delayed" : "plain");
        // A new trail for each round: on the fixture's, the second round's message would end in
        // the first round's time-outs instead of the preset text.
        FailureTrail preset(PresetFailure());
        ScriptedPeer peer(PeerProto::Udp);  // answers nothing
        RasTestResult result;
        const auto start = Clock::now();
        const Status failed =
            RunTestExchange("127.0.0.1", peer.port(), 0, c.delay, result, true, c.timeouts, preset);
        const double waited = SecondsSince(start);
        EXPECT_GE(waited, c.least);
        EXPECT_LT(waited, c.most);
        // Each attempt puts its own time-out text before the message already on the trail: the
        // first gives "timeout: preset", the second "timeout: timeout: preset". A change in the
        // number of attempts shows up here as well as in the request count.
        EXPECT_TRUE(
            RecordIs(failed, {"AaaClientRecv", "aaa_client", 2,
                              std::string("SockStreamReaderRead timeout: SockStreamReaderRead "
                                          "timeout: ") +
                                  PRESET_MESSAGE}));
        EXPECT_EQ(peer.exchanges().size(), 2u);
    }
}

// A server that keeps the answer open with a little more now and then: the
// exchange's time-out bounds the whole answer, and what came in that time
// is the answer.
TEST_F(Exchange, DrippedAnswerEndsWithTheTimeOut) {
    struct Case {
        const char* name;
        PeerProto proto;
        PeerScript script;
        std::optional<Pass> passes;  // else: no Alias in what came
    };
    const std::string head = "200 OK\r\n";
    // Whether these lines come before the dripping decides the outcome: with them the cut answer
    // passes, without them the alias is missing.
    const std::string options = "Alias: a\r\nPort: 7\r\n";
    // 40 pieces 25 ms apart last one second. The row that drips single bytes never completes a
    // line, so a time limit checked only between lines would not stop it.
    const Case cases[] = {
        {"tcp_line_every_25ms",
         TCP,
         {PeerSend(head), PeerFlood("X-More: yes\r\n", 40, 25)},
         std::nullopt},
        {"tcp_byte_every_25ms", TCP, {PeerSend(head), PeerFlood("x", 40, 25)}, std::nullopt},
        {"udp_line_every_25ms",
         UDP,
         {PeerSend(head), PeerFlood("X-More: yes\r\n", 40, 25)},
         std::nullopt},
        {"tcp_options_then_lines",
         TCP,
         {PeerSend(head + options), PeerFlood("X-More: yes\r\n", 40, 25)},
         Pass{"a", 7}},
    };
    // Well below the second of dripping each server has in store.
    const ExchangeTimeouts short_{300ms, 300ms};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer(c.proto);
        peer.SetDefault(c.script);
        RasTestResult result{};
        auto start = Clock::now();
        // The rows can share the fixture's trail, since the record expected below has no text
        // carried over from an earlier failure.
        const Status failed = RunTestExchange("127.0.0.1", peer.port(), 0, 0, result,
                                              c.proto == PeerProto::Udp, short_, trail);
        double waited = SecondsSince(start);
        // The gaps of 25 ms never reach 300 ms, so a wait that started anew with each read would
        // last the whole second of dripping. Ending between 0.29 and 0.9 s shows that one deadline
        // covers all the reads.
        EXPECT_GE(waited, 0.29);
        EXPECT_LT(waited, 0.9) << "the answer was read past its time-out";
        if (c.passes) {
            EXPECT_FALSE(failed) << FailureDetailLine(failed);
            EXPECT_EQ(result.alias, c.passes->first);
            EXPECT_EQ(result.port, c.passes->second);
        } else {
            EXPECT_TRUE(
                RecordIs(failed, {"AaaResponseGetOption", "aaa_client", 1, "Alias is not found"}));
        }
        // An answer cut by the time-out is not asked for again.
        EXPECT_EQ(peer.exchanges().size(), 1u);
    }
}

// A stranger that knows the local port an exchange will use (those through
// the alias reuse the first one's) sends its answer there before the
// socket is connected: connecting does not take it out again, so it must
// not be read as the server's answer.
int g_stranger = -1;

// Called through g_beforeConnect with the exchange's socket, after its bind and before its
// connect. The hook takes only the descriptor, so the stranger's socket comes from a global. It
// must return void for the ASSERT macros, which leave only this function and not the test.
void StrangerAnswersBeforeConnect(int fd) {
    g_beforeConnect = nullptr;  // once
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length), 0);
    ASSERT_NE(local.sin_port, 0) << "the socket is bound before it is connected";
    // Only the port is taken from the socket. Loopback reaches it whether it is bound to that
    // address or to all of them.
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string forged = AnswerText(200, "OK", {{"Alias", "evil"}, {"Port", "66"}});
    ASSERT_EQ(sendto(g_stranger, forged.data(), forged.size(), 0,
                     reinterpret_cast<sockaddr*>(&local), sizeof local),
              static_cast<ssize_t>(forged.size()));
    // The datagram must be queued before the connect goes ahead. Arriving later, it would be
    // dropped by the kernel as coming from the wrong source, and the test would pass without
    // having tried anything.
    pollfd ready{fd, POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 2000), 1) << "the stranger's datagram did not arrive";
}

TEST_F(Exchange, DatagramQueuedBeforeConnectIsNotTheAnswer) {
    ScriptedPeer peer(PeerProto::Udp);
    peer.SetDefault({PeerSend(ANSWER)});
    uint16_t boundPort = 0;
    // Port 0 lets the system choose; the stranger only has to send from an address and port other
    // than the peer's.
    g_stranger = BindPeerSocket(SOCK_DGRAM, "127.0.0.1", 0, boundPort);
    // A fixed local port makes the exchange bind before it connects, which is the gap the hook
    // needs, and gives a value to compare with localPort below.
    const uint16_t localPort = FreeLoopbackPort(SOCK_DGRAM);
    ASSERT_NE(localPort, 0);
    g_beforeConnect = StrangerAnswersBeforeConnect;
    RasTestResult result{};
    const Status failed =
        RunTestExchange("127.0.0.1", peer.port(), localPort, 0, result, 1, kWaits, trail);
    // Cleared here too, in case the exchange failed before any connect: a hook left set would run
    // in a later test with a closed stranger socket.
    g_beforeConnect = nullptr;
    close(g_stranger);
    EXPECT_FALSE(failed) << FailureDetailLine(failed);
    // Reading the forged datagram would give "evil" and 66 here.
    EXPECT_EQ(result.alias, "127.0.0.2");
    EXPECT_EQ(result.port, 6654);
    EXPECT_EQ(result.localPort, localPort);
}

// A UDP connect sends nothing, so it succeeds without a server. The refusal comes back in reply to
// the request and is reported by the receive, which is why the record names AaaClientRecv and not
// AaaClientConnect as in the TCP test.
TEST_F(Exchange, UdpPortWithoutServerIsRefused) {
    uint16_t port = FreeLoopbackPort(SOCK_DGRAM);
    RasTestResult result{};
    EXPECT_TRUE(RecordIs(RunTestExchange("127.0.0.1", port, 0, 0, result, 1, kWaits, trail),
                         {"AaaClientRecv", "aaa_client", 2,
                          "SockStreamReaderRead failed: recv failed :Connection refused\r\n"
                          " :Connection refused\r\n"}));
}

TEST_F(Exchange, TcpPortWithoutServerIsRefused) {
    uint16_t port = FreeLoopbackPort(SOCK_STREAM);
    RasTestResult result{};
    const Status failed = RunTestExchange("127.0.0.1", port, 0, 0, result, 0, kWaits, trail);
    EXPECT_TRUE(RecordIs(
        failed, {"AaaClientConnect", "aaa_client", 2, "connect failed :Connection refused\r\n"}));
    EXPECT_EQ(failed->systemError, ECONNREFUSED);
    // No connection was made, so no local port is told.
    EXPECT_EQ(result.localPort, 0);
}

TEST_F(Exchange, ConnectFailingOnceIsRetried) {
    ScriptedPeer peer(PeerProto::Tcp);
    peer.SetDefault({PeerSend(ANSWER)});
    // Makes the next connect fail with "Network is unreachable"; the one after it goes through.
    g_connectFailures = 1;
    RasTestResult result{};
    EXPECT_FALSE(RunTestExchange("127.0.0.1", peer.port(), 0, 0, result, 0, kWaits, trail));
    EXPECT_EQ(result.port, 6654);
    // The failed connect never reached the peer, so only the second attempt counts.
    EXPECT_EQ(peer.exchanges().size(), 1u);
    // The first attempt's failure is on the trail, for the plan's next
    // failure to carry on.
    EXPECT_TRUE(RecordIs(trail.last(), {"AaaClientConnect", "aaa_client", 2,
                                        "connect failed :Network is unreachable\r\n"}));
}

TEST_F(Exchange, ConnectFailingTwiceFails) {
    ScriptedPeer peer(PeerProto::Udp);
    peer.SetDefault({PeerSend(ANSWER)});
    // One failure for each of the two attempts. The peer is ready to answer, so the injected
    // failures alone decide the result.
    g_connectFailures = 2;
    RasTestResult result{};
    EXPECT_TRUE(RecordIs(
        RunTestExchange("127.0.0.1", peer.port(), 0, 0, result, 1, kWaits, trail),
        {"AaaClientConnect", "aaa_client", 2, "connect failed :Network is unreachable\r\n"}));
    // The request goes out only after a connect, so the server sees nothing.
    EXPECT_EQ(peer.exchanges().size(), 0u);
}

// A receive that fails after part of an answer arrived: the next attempt
// starts from an empty response.
TEST_F(Exchange, RetryDoesNotKeepPartOfTheFailedAnswer) {
    ScriptedPeer udp(PeerProto::Udp);
    // Played for the first request only; the default answers the retry. The first datagram has no
    // empty line, so the client reads on and meets one of 2000 bytes, too long to receive. Since
    // the search takes the first match, text kept from this attempt would give "old" and 1.
    udp.Queue({PeerSend("200 Stale\r\nAlias: old\r\nPort: 1\r\n"), PeerSend(Big(2000, 'x'))});
    udp.SetDefault({PeerSend(AnswerText(200, "OK", {{"Alias", "new"}, {"Port", "2"}}))});
    RasTestResult result{};
    EXPECT_FALSE(RunTestExchange("127.0.0.1", udp.port(), 0, 0, result, 1, kWaits, trail));
    EXPECT_EQ(result.alias, "new");
    EXPECT_EQ(result.port, 2);
    EXPECT_EQ(udp.exchanges().size(), 2u);

    ScriptedPeer tcp(PeerProto::Tcp);
    // The pause lets the client read the partial answer before the reset, which may throw away
    // data not yet read. A kept "404 Stale" would fail the exchange outright.
    tcp.Queue({PeerSend("404 Stale\r\nAlias: old\r\n"), PeerPause(100), PeerReset()});
    tcp.SetDefault({PeerSend(AnswerText(200, "OK", {{"Alias", "new"}, {"Port", "3"}}))});
    // A new result, so that values from the UDP half cannot stand in for ones the TCP exchange did
    // not set.
    RasTestResult second{};
    EXPECT_FALSE(RunTestExchange("127.0.0.1", tcp.port(), 0, 0, second, 0, kWaits, trail))
        << FailureDetailLine(trail.last());
    EXPECT_EQ(second.alias, "new");
    EXPECT_EQ(second.port, 3);
    EXPECT_EQ(tcp.exchanges().size(), 2u);
}

// ---- Request bytes, local ports and the local address -----------------

TEST_F(Exchange, RequestBytesWithAndWithoutDelay) {
    for (PeerProto proto : {PeerProto::Udp, PeerProto::Tcp}) {
        ScriptedPeer peer(proto);
        peer.SetDefault({PeerSend(ANSWER)});
        int udp = proto == PeerProto::Udp;
        RasTestResult result{};
        ASSERT_FALSE(RunTestExchange("127.0.0.1", peer.port(), 0, 0, result, udp, kWaits, trail));
        // Emptied so that the delayed exchange starts from nothing the plain one wrote.
        result = RasTestResult{};
        ASSERT_FALSE(RunTestExchange("127.0.0.1", peer.port(), 0, 1, result, udp, kWaits, trail));
        auto exchanges = peer.exchanges();
        ASSERT_EQ(exchanges.size(), 2u);
        EXPECT_EQ(exchanges[0].request, "TEST tester 2\r\n\r\n");
        // 13 characters of request and two line ends of 2 bytes make 17; the 11 bytes of "Delay:
        // on\r\n" bring it to 28.
        EXPECT_EQ(exchanges[0].request.size(), 17u);
        EXPECT_EQ(exchanges[1].request, "TEST tester 2\r\nDelay: on\r\n\r\n");
        EXPECT_EQ(exchanges[1].request.size(), 28u);
    }
}

TEST_F(Exchange, OptionLineIsCutToOneLineBuffer) {
    EXPECT_EQ(AaaRequestLine(), "TEST tester 2\r\n");
    // Only the colon and the line end are added; the blank before "on" is part of the value the
    // caller passes.
    EXPECT_EQ(AaaOptionLine("Delay", " on"), "Delay: on\r\n");
    // The line buffer holds 1023 characters and a terminator. A name of 2000 fills it, so the
    // colon, the value and even the line end are lost.
    EXPECT_EQ(AaaOptionLine(std::string(2000, 'n'), "v"), std::string(1023, 'n'));
}

TEST_F(Exchange, FixedLocalPortAndLocalAddress) {
    ScriptedPeer peer(PeerProto::Udp);
    peer.SetDefault({PeerSend(ANSWER)});

    // From a fixed port: used twice in a row, and no address is told.
    uint16_t fixed = FreeLoopbackPort(SOCK_DGRAM);
    // The second round binds the same port again, which works only if the first exchange has given
    // it up.
    for (int i = 0; i < 2; ++i) {
        RasTestResult result{};
        ASSERT_FALSE(RunTestExchange("127.0.0.1", peer.port(), fixed, 0, result, 1, kWaits, trail));
        EXPECT_EQ(result.localPort, fixed);
        // The peer's own view of the port, so that the client's word is not the only evidence.
        EXPECT_EQ(peer.exchanges().back().clientPort, fixed);
        EXPECT_EQ(result.localAddress, "");
    }

    // From any port: the port the system chose, and the address with it.
    RasTestResult result{};
    ASSERT_FALSE(RunTestExchange("127.0.0.1", peer.port(), 0, 0, result, 1, kWaits, trail));
    EXPECT_EQ(result.localPort, peer.exchanges().back().clientPort);
    EXPECT_NE(result.localPort, fixed);
    EXPECT_EQ(result.localAddress, "127.0.0.1");
}

TEST_F(Exchange, LocalPortInUseFailsTheBind) {
    // A listening TCP socket holds the port even against SO_REUSEADDR.
    int holder = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address means all local addresses, and port 0 lets the system choose; getsockname
    // below reads back which port that was.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    socklen_t len = sizeof addr;
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(holder, 1), 0);
    ASSERT_EQ(getsockname(holder, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    // A server that would accept the connection, so that the busy local port is the only thing
    // that can fail.
    ScriptedPeer peer(PeerProto::Tcp);
    AaaConnection connection;
    // Called directly and not through an exchange: there is one attempt and no trail to carry text
    // from.
    const Status failed =
        AaaClientConnect(connection, false, "127.0.0.1", peer.port(), ntohs(addr.sin_port));
    EXPECT_FALSE(connection.open());
    EXPECT_TRUE(RecordIs(failed, {"AaaClientConnect", "aaa_client", 255,
                                  "bind failed :Address already in use\r\n"}));
    EXPECT_EQ(failed->systemError, EADDRINUSE);
    // Goes straight to the C library's close, past the wrapper that the fault injection puts in
    // its place.
    __real_close(holder);
}

TEST_F(Exchange, BadLocalPortFailsItsLookup) {
    AaaConnection connection;
    // -1 is no port number, so the call ends at the local lookup and needs no server on 6654.
    const Status failed = AaaClientConnect(connection, true, "127.0.0.1", 6654, -1);
    EXPECT_FALSE(connection.open());
    // The local lookup fails (WSAEINVAL: not a network reason); no socket
    // is left behind (checked on tear-down). The lookup's result is no
    // system error: the failure carries the trail's.
    EXPECT_TRUE(RecordIs(failed, {"AaaClientConnect", "aaa_client", 255, "getaddrinfo failed"}));
    EXPECT_EQ(failed->systemError, 0);
    EXPECT_EQ(failed->socketError, WSAEINVAL);
}

// ---- Send and receive on their own -----------------------------------

TEST_F(Exchange, SendTimeOutAndFailure) {
    ScriptedPeer peer(PeerProto::Tcp);
    // A peer that never answers and keeps the connection up, so that the buffers can fill and stay
    // full.
    peer.SetDefault({PeerWaitClose()});
    AaaConnection connection;
    ASSERT_FALSE(AaaClientConnect(connection, false, "127.0.0.1", peer.port(), 0));  // no failure
    const std::string request = AaaRequestLine();

    // A peer that takes nothing more: the send wait runs out.
    int flags = fcntl(connection.socket(), F_GETFL);
    // Without this the filling send would block for good once the buffers are full, instead of
    // reporting it.
    fcntl(connection.socket(), F_SETFL, flags | O_NONBLOCK);
    std::string chunk(65536, 'f');
    auto filling = Clock::now();
    // Full means 20 refused sends in a row, 10 ms apart. A single refusal is not enough: the
    // kernel may still move data on to the receiver's buffer and make room, so any success starts
    // the count again. The 10 s limit ends the loop if the peer keeps reading.
    for (int idle = 0; idle < 20 && SecondsSince(filling) < 10;) {
        // MSG_NOSIGNAL turns a connection closed by the peer into an error; otherwise SIGPIPE
        // would end the whole test program.
        if (send(connection.socket(), chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) {
            idle = 0;
        } else {
            ++idle;
            usleep(10000);
        }
    }
    // Back to the mode the connect left it in, so that the wait measured below is the one
    // AaaClientSend makes itself.
    fcntl(connection.socket(), F_SETFL, flags);
    auto start = Clock::now();
    Status failed = AaaClientSend(connection.socket(), request, 200ms);
    const double waited = SecondsSince(start);
    EXPECT_GE(waited, 0.19);
    EXPECT_LT(waited, 2.0);
    EXPECT_TRUE(
        RecordIs(failed, {"AaaClientSend", "aaa_client", 3, "SockStreamWriterWrite timeout"}));
    // The count of bad closes checked in TearDown would show the descriptor being closed a second
    // time.
    connection.Close();
    connection.Close();  // a second close does nothing

    // Not a socket: the send fails for no network reason.
    int fds[2];
    // A pipe's end is a valid descriptor but no socket, so the send fails with the error for that
    // and not with the one for a closed descriptor.
    ASSERT_EQ(pipe(fds), 0);
    failed = AaaClientSend(fds[1], request, 200ms);
    EXPECT_TRUE(
        RecordIs(failed, {"AaaClientSend", "aaa_client", 255,
                          "SockStreamWriterWrite failed :Socket operation on non-socket\r\n"}));
    __real_close(fds[0]);
    __real_close(fds[1]);
}

}  // namespace
