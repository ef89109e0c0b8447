// The plain HTTP probe against scripted servers on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "diagnosis/diagnosis_run.h"
#include "diagnosis/probe_socket.h"
#include "diagnosis/probes.h"
#include "log/log_file.h"
#include "platform/socket_error.h"
#include "support/expected_text.h"
#include "support/recorders.h"
#include "support/scripted_peer.h"
#include "support/temp_log.h"
#include "support/timing.h"

namespace {

using Peer = ScriptedTcpPeer;

// A close before the header ended: never a text without words.
const char kPeerShutDown[] =
    R"(Graceful shutdown in progress\. \(vmsocket:\d+\)\n\[Error Detail\]\n[^\n]{34,}\n)";

constexpr char kPath[] = "/vmchecker/index.html";
constexpr char kRequest[] =
    "GET /vmchecker/index.html HTTP/1.0\r\nAccept: text/*\r\nUser-Agent: vemochecker\r\n\r\n";
// What a probe that passed, or failed in the program's own machinery, shows.
const std::string kNoText;

// The log entries of the request as the file shows them (CR LF pairs of the
// request become line breaks of the entry).
const std::vector<std::string> kRequestEntry = {
    "[info]Request header is [GET /vmchecker/index.html HTTP/1.0", "Accept: text/*",
    "User-Agent: vemochecker", "", "] 79 bytes."};

struct Outcome {
    ProbeOutcome result;
    std::string errorText;
    std::vector<std::string> log;
    double seconds;
};

// One probe call against the peer; checks that no descriptor is left open.
Outcome Probe(int port, Peer* peer = nullptr, const Timeouts& timeouts = TestTimeouts()) {
    TempLog log;
    Outcome o{ProbeOutcome::kUnexpected, "(none)", {}, 0};
    const int before = OpenDescriptorCount();
    const auto start = Clock::now();
    const ProbeResult result = ConnectNocServerHttp("127.0.0.1", port, kPath, RunLog(), timeouts);
    o.result = result.outcome;
    o.errorText = result.errorText;
    // The failure behind a failed check is handed back with it.
    EXPECT_EQ(result.failure.has_value(), !result.passed() && !result.errorText.empty());
    o.seconds = SecondsSince(start);
    if (peer != nullptr) {
        EXPECT_TRUE(peer->WaitDone());  // its end of the connection is closed too
    }
    EXPECT_EQ(DescriptorCountBackTo(before), before) << "the probe left a descriptor open";
    o.log = log.entries();
    return o;
}

TEST(ConnectNocServerHttp, SuccessLogsEveryStep) {
    Peer peer({Peer::ReadRequest(),
               Peer::Send("HTTP/1.0 200 OK\r\nServer: test\r\nContent-Type: text/html\r\n\r\n"
                          "0123456789"),
               Peer::Close()});
    Outcome o = Probe(peer.port(), &peer);
    EXPECT_EQ(o.result, ProbeOutcome::kSuccess);
    EXPECT_EQ(o.errorText, kNoText);
    EXPECT_EQ(peer.received(), kRequest);
    EXPECT_EQ(o.log, Concat({{"[info]Connection was established."},
                             kRequestEntry,
                             {"[info]Responce header is [", "[info][HTTP/1.0 200 OK] 17 bytes.",
                              "[info][Server: test] 14 bytes.",
                              "[info][Content-Type: text/html] 25 bytes.", "[info][] 2 bytes.",
                              "[info]]", "[info]Entity body is [0123456789] 10 bytes."}}));
}

TEST(ConnectNocServerHttp, BodyIsCappedAt65535Bytes) {
    const std::string body(70000, 'b');
    Peer peer({Peer::ReadRequest(), Peer::Send("HTTP/1.0 200 OK\r\n\r\n" + body), Peer::Close()});
    Outcome o = Probe(peer.port(), &peer);
    EXPECT_EQ(o.result, ProbeOutcome::kSuccess);
    ASSERT_FALSE(o.log.empty());
    EXPECT_EQ(o.log.back(), "[info]Entity body is [" + body.substr(0, 65535) + "] 65535 bytes.");
}

TEST(ConnectNocServerHttp, RefusedConnection) {
    RefusingPort port;
    Outcome o = Probe(port.port());
    EXPECT_EQ(o.result, ProbeOutcome::kRefused);
    EXPECT_TRUE(std::regex_match(
        o.errorText,
        std::regex(R"(Connection refused\. \(vmsocket:\d+\)\n\[Error Detail\]\n[^\n]{34,}\n)")))
        << o.errorText;
    EXPECT_TRUE(o.log.empty()) << "nothing is logged before the connection";
}

// A probe call with one wait shortened; it must end as a receive time-out
// when that wait is over, and soon after.
Outcome ProbeUntilReceiveTimeout(Peer& peer, Milliseconds Timeouts::*wait, Milliseconds value) {
    Outcome o = Probe(peer.port(), &peer, TestTimeoutsWith(wait, value));
    EXPECT_EQ(o.result, ProbeOutcome::kTimeout);
    EXPECT_TRUE(std::regex_match(
        o.errorText, std::regex(R"(recv timout at CVmSocket::Receive \(vmsocket:157\)\n)")))
        << o.errorText;
    const double seconds = std::chrono::duration<double>(value).count();
    EXPECT_GE(o.seconds, seconds - 0.01);
    EXPECT_LT(o.seconds, seconds + 1.5);
    return o;
}

// The first receive of the header ends the silence after its wait.
TEST(ConnectNocServerHttp, ServerThatAcceptsAndNeverAnswersTimesOut) {
    Peer peer({Peer::ReadToEnd()});
    Outcome o = ProbeUntilReceiveTimeout(peer, &Timeouts::receive, Milliseconds(200));
    EXPECT_TRUE(peer.clientClosed());
    EXPECT_EQ(o.log, Concat({{"[info]Connection was established."},
                             kRequestEntry,
                             {"[info]Responce header is ["}}));
}

// A server that sends its answer a byte at a time, each in time for the
// receive wait, is cut off when the whole answer has taken its time.
TEST(ConnectNocServerHttp, TricklingServerTimesOutAfterTheResponseTime) {
    std::vector<Peer::Step> script = {Peer::ReadRequest()};
    for (char byte : std::string("HTTP/1.0 200 OK\r\nServer: slow\r\n\r\nbody of the page")) {
        script.push_back(Peer::Send(std::string(1, byte)));
        script.push_back(Peer::Pause(50));
    }
    script.push_back(Peer::ReadToEnd());
    Peer peer(script);
    ProbeUntilReceiveTimeout(peer, &Timeouts::response, Milliseconds(400));
}

TEST(ConnectNocServerHttp, HeaderWithoutBody) {
    Peer peer({Peer::ReadRequest(), Peer::Send("HTTP/1.0 204 No Content\r\n\r\n"), Peer::Close()});
    Outcome o = Probe(peer.port(), &peer);
    EXPECT_EQ(o.result, ProbeOutcome::kNoData);
    EXPECT_TRUE(
        std::regex_match(o.errorText, std::regex(R"(No data read \(VemoCheckerDoc:113\)\n)")))
        << o.errorText;
    ASSERT_FALSE(o.log.empty());
    EXPECT_EQ(o.log.back(), "[info]]");
}

// Lines ended by LF alone never end the header; the close that follows
// is said as the peer's orderly shutdown (10101), which is result 255.
TEST(ConnectNocServerHttp, BareLineFeedHeaderNeverEnds) {
    Peer peer({Peer::ReadRequest(), Peer::Send("HTTP/1.0 200 OK\nServer: test\n\nbody\n"),
               Peer::Close()});
    Outcome o = Probe(peer.port(), &peer);
    EXPECT_EQ(o.result, ProbeOutcome::kOtherError);
    EXPECT_TRUE(std::regex_match(o.errorText, std::regex(kPeerShutDown))) << o.errorText;
    EXPECT_EQ(o.log, Concat({{"[info]Connection was established."},
                             kRequestEntry,
                             {"[info]Responce header is [", "[info][HTTP/1.0 200 OK", "] 16 bytes.",
                              "[info][Server: test", "] 13 bytes.", "[info][", "] 1 bytes.",
                              "[info][body", "] 5 bytes."}}));
}

// Misbehaving servers: each ends in its result, with the socket closed.
struct BadServer {
    const char* name;
    std::vector<Peer::Step> script;
    ProbeOutcome result;
    const char* errorPattern;              // regex; empty: no error text
    std::vector<std::string> lastEntries;  // the log's last entries, when given
};

void PrintTo(const BadServer& c, std::ostream* os) {
    *os << c.name;
}

class ConnectNocServerHttpBadServer : public ::testing::TestWithParam<BadServer> {};

TEST_P(ConnectNocServerHttpBadServer, EndsInItsResult) {
    const BadServer& c = GetParam();
    Peer peer(c.script);
    Outcome o = Probe(peer.port(), &peer);
    EXPECT_EQ(o.result, c.result);
    EXPECT_LT(o.seconds, 5.0);
    if (*c.errorPattern == '\0') {
        EXPECT_EQ(o.errorText, kNoText);
    } else {
        EXPECT_TRUE(std::regex_match(o.errorText, std::regex(c.errorPattern))) << o.errorText;
    }
    if (!c.lastEntries.empty()) {
        ASSERT_GE(o.log.size(), c.lastEntries.size());
        EXPECT_EQ(std::vector<std::string>(o.log.end() - c.lastEntries.size(), o.log.end()),
                  c.lastEntries);
    }
}

const char kMessageTooLong[] = R"(Message too long\. \(vmsocket:\d+\)\n\[Error Detail\]\n[^\n]+\n)";

// A status line, then more header lines of 4,000 bytes than a header may
// hold, and never the empty line.
std::string EndlessHeader() {
    std::string header = "HTTP/1.0 200 OK\r\n";
    for (int i = 0; i < 20; ++i) {
        header += "X-Filler: " + std::string(3988, 'f') + "\r\n";
    }
    return header;
}

INSTANTIATE_TEST_SUITE_P(
    Servers, ConnectNocServerHttpBadServer,
    ::testing::Values(
        BadServer{"closes_at_once",
                  {Peer::ShutdownSend(), Peer::ReadToEnd()},
                  ProbeOutcome::kOtherError,
                  kPeerShutDown,
                  {"[info]Responce header is ["}},
        BadServer{"closes_after_request",
                  {Peer::ReadRequest(), Peer::Close()},
                  ProbeOutcome::kOtherError,
                  kPeerShutDown,
                  {}},
        BadServer{"resets_after_request",
                  {Peer::ReadRequest(), Peer::Reset()},
                  ProbeOutcome::kReset,
                  R"(Connection reset by peer\. \(vmsocket:\d+\)\n\[Error Detail\]\n[^\n]+\n)",
                  {}},
        BadServer{"closes_mid_header",
                  {Peer::ReadRequest(), Peer::Send("HTTP/1.0 200 OK\r\nServ"), Peer::Close()},
                  ProbeOutcome::kOtherError,
                  kPeerShutDown,
                  {"[info][HTTP/1.0 200 OK] 17 bytes."}},
        BadServer{"header_line_longer_than_buffer",
                  {Peer::ReadRequest(),
                   Peer::Send("HTTP/1.0 200 OK\r\nX: " + std::string(5000, 'x') + "\r\n\r\nb"),
                   Peer::Hold()},
                  ProbeOutcome::kOtherError,
                  kMessageTooLong,
                  {"[info][HTTP/1.0 200 OK] 17 bytes."}},
        BadServer{"header_lines_without_end",
                  {Peer::ReadRequest(), Peer::Send(EndlessHeader()), Peer::Hold()},
                  ProbeOutcome::kOtherError,
                  kMessageTooLong,
                  // 17 + 16 * 4,000 bytes fit into the header's 65,535.
                  {"[info][X-Filler: " + std::string(3988, 'f') + "] 4000 bytes."}},
        BadServer{"not_found_with_body_is_success",
                  {Peer::ReadRequest(), Peer::Send("HTTP/1.0 404 Not Found\r\n\r\nmissing"),
                   Peer::Close()},
                  ProbeOutcome::kSuccess,
                  "",
                  {"[info]Entity body is [missing] 7 bytes."}},
        BadServer{"nul_in_body_ends_the_text_not_the_count",
                  {Peer::ReadRequest(),
                   Peer::Send(std::string("HTTP/1.0 200 OK\r\n\r\nab\0cd", 24)), Peer::Close()},
                  ProbeOutcome::kSuccess,
                  "",
                  {"[info]Entity body is [ab] 5 bytes."}},
        BadServer{"binary_header_line",
                  {Peer::ReadRequest(), Peer::Send(std::string("\x01\xff\x7f\0z\r\n\r\n.", 10)),
                   Peer::Close()},
                  ProbeOutcome::kSuccess,
                  "",
                  // A header line is logged up to its NUL, counted whole.
                  {"[info][\x01\xff\x7f] 7 bytes.", "[info][] 2 bytes.", "[info]]",
                   "[info]Entity body is [.] 1 bytes."}},
        BadServer{"body_in_pieces",
                  {Peer::ReadRequest(), Peer::Send("HTTP/1.0 200 OK\r\n\r\nab"), Peer::Pause(200),
                   Peer::Send("cd"), Peer::Close()},
                  ProbeOutcome::kSuccess,
                  "",
                  {"[info]Entity body is [abcd] 4 bytes."}}),
    [](const auto& info) { return std::string(info.param.name); });

// A failure of the program's own machinery (here the log file) takes the
// catch-all path: the box, 255, no error text, the socket closed.
TEST(ConnectNocServerHttp, UnwritableLogShowsInternalError) {
    RecorderSink owner;
    Peer peer({Peer::ReadToEnd()});
    TempLog log;
    const std::string bad = log.dir() + "/missing/vemochecker.log";
    ProcessLog().SetPath(bad.c_str());
    const int before = OpenDescriptorCount();
    const ProbeResult result =
        ConnectNocServerHttp("127.0.0.1", peer.port(), kPath, owner, TestTimeouts());
    EXPECT_TRUE(peer.WaitDone());
    EXPECT_EQ(DescriptorCountBackTo(before), before);
    EXPECT_EQ(result.outcome, ProbeOutcome::kOtherError);
    EXPECT_EQ(result.errorText, kNoText);
    EXPECT_FALSE(result.failure);
    ExpectInternalError(owner, 0x20000100);
    EXPECT_EQ(owner.internalErrors(), std::vector<uint32_t>{0x20000100});
    EXPECT_TRUE(peer.clientClosed());
}

}  // namespace
