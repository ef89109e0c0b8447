// The HTTPS probe against TLS servers (and servers that only pretend to be
// one) on loopback.
#include <openssl/ssl.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "diagnosis/diagnosis_run.h"
#include "diagnosis/probes.h"
#include "log/log_file.h"
#include "support/expected_text.h"
#include "support/recorders.h"
#include "support/scripted_peer.h"
#include "support/temp_log.h"
#include "support/timing.h"
#include "support/tls_test_peer.h"

namespace {

using Raw = ScriptedTcpPeer;
using Tls = TlsTestPeer;

constexpr char kPath[] = "/vmchecker/index.html";
constexpr char kRequest[] =
    "GET /vmchecker/index.html HTTP/1.0\r\nAccept: text/*\r\nUser-Agent: vemochecker\r\n\r\n";
// What a probe that passed, or failed in the program's own machinery, shows.
const std::string kNoText;
// OpenSSL's one-line error text (error 0 too, when its queue is empty).
const char kOpenSslError[] = R"(error:[0-9A-F]{8}:[^\n]*)";
// A handshake cut off by the peer or by the silence bound leaves OpenSSL's
// error queue empty.
const char kEmptyErrorQueue[] = R"(error:00000000:lib\(0\)::reason\(0\))";

const std::vector<std::string> kSetupEntries = {"[info]Connection was established.",
                                                "[info]SSL setup was succeeded."};
const std::vector<std::string> kRequestEntries = {
    "[info]SSL connection was established.",
    "[info]Request header is [GET /vmchecker/index.html HTTP/1.0",
    "Accept: text/*",
    "User-Agent: vemochecker",
    "",
    "] 79 bytes."};

struct Outcome {
    ProbeOutcome result;
    std::string errorText;
    std::vector<std::string> log;
    double seconds;
};

// One probe call against a peer that has not accepted yet; once the peer
// is done (its end closed too), checks that no descriptor is left open.
template <typename Peer>
Outcome Probe(Peer& peer, const char* host = "127.0.0.1", const Timeouts& timeouts = TestTimeouts(),
              const TlsLibrary& ssl = TlsSystemLibrary()) {
    TempLog log;
    Outcome o{ProbeOutcome::kUnexpected, "(none)", {}, 0};
    const int before = OpenDescriptorCount();
    const auto start = Clock::now();
    const ProbeResult result =
        ConnectNocServerHttps(host, peer.port(), kPath, RunLog(), timeouts, ssl);
    o.result = result.outcome;
    o.errorText = result.errorText;
    // The failure behind a failed check is handed back with it.
    EXPECT_EQ(result.failure.has_value(), !result.passed());
    o.seconds = SecondsSince(start);
    EXPECT_TRUE(peer.WaitDone());
    EXPECT_EQ(DescriptorCountBackTo(before), before) << "the probe left a descriptor open";
    o.log = log.entries();
    return o;
}

// A port with no peer behind it.
struct NobodyAt {
    int portNumber;
    int port() const { return portNumber; }
    bool WaitDone() const { return true; }
};

// The cipher and certificate report of a connection to a TlsTestPeer.
std::vector<std::string> Report(const Tls& peer) {
    return {"[info]Cipher: " + peer.cipher(),
            "[info]Cipher ver: TLSv1.2",
            "[info]Certificate Information:",
            std::string("[info]  Subject: ") + TlsTestCertificate::kSubject,
            std::string("[info]  Issuer: ") + TlsTestCertificate::kIssuer,
            std::string("[info]  Valid date before: ") + TlsTestCertificate::kNotBefore,
            std::string("[info]  Valid date after: ") + TlsTestCertificate::kNotAfter};
}

// The server would take any version; the probe asks for TLS 1.2 alone. The
// certificate has long expired and nobody vouches for its authority, which
// changes nothing.
TEST(ConnectNocServerHttps, SuccessLogsResponseCipherAndCertificate) {
    Tls peer({Tls::ReadRequest(), Tls::Send("HTTP/1.0 200 OK\r\nServer: t\r\n\r\n<p>hello</p>"),
              Tls::CloseNotify(), Tls::ReadToEnd()});
    Outcome o = Probe(peer);
    EXPECT_EQ(o.result, ProbeOutcome::kSuccess);
    EXPECT_EQ(o.errorText, kNoText);
    EXPECT_EQ(peer.protocol(), "TLSv1.2");
    EXPECT_EQ(peer.received(), kRequest);
    EXPECT_TRUE(peer.closeNotifyReceived()) << "success ends with one close_notify";
    EXPECT_EQ(o.log, Concat({kSetupEntries,
                             kRequestEntries,
                             {"[info]Entity body is [HTTP/1.0 200 OK", "Server: t", "",
                              "<p>hello</p>] 42 bytes."},
                             Report(peer)}));
}

// The server ends the TLS connection in order without sending anything.
// OpenSSL is loaded by the check: one that cannot be loaded fails it after
// the connection with the loader's reason, as a failed set-up does.
TEST(ConnectNocServerHttps, LibraryThatCannotBeLoadedFailsTheCheck) {
    const TlsLibrary missing("libssl-missing.so.3");
    Raw peer({Raw::ReadToEnd()});
    Outcome o = Probe(peer, "127.0.0.1", TestTimeouts(), missing);
    EXPECT_EQ(o.result, ProbeOutcome::kOtherError);
    EXPECT_TRUE(o.errorText.starts_with("cannot load libssl-missing.so.3: ")) << o.errorText;
    EXPECT_EQ(o.log, std::vector<std::string>{"[info]Connection was established."});
}

TEST(ConnectNocServerHttps, EmptyResponseIsSuccess) {
    Tls peer({Tls::ReadRequest(), Tls::CloseNotify(), Tls::ReadToEnd()});
    Outcome o = Probe(peer);
    EXPECT_EQ(o.result, ProbeOutcome::kSuccess);
    EXPECT_EQ(o.errorText, kNoText);
    EXPECT_EQ(
        o.log,
        Concat(
            {kSetupEntries, kRequestEntries, {"[info]Entity body is [] 0 bytes."}, Report(peer)}));
}

// A plain close after the response ends it just as well, as HTTP/1.0
// servers do.
TEST(ConnectNocServerHttps, CloseWithoutCloseNotifyEndsTheResponse) {
    Tls peer({Tls::ReadRequest(), Tls::Send("HTTP/1.0 200 OK\r\n\r\nbye"), Tls::Close()});
    Outcome o = Probe(peer);
    EXPECT_EQ(o.result, ProbeOutcome::kSuccess);
    EXPECT_EQ(o.errorText, kNoText);
    ASSERT_GE(o.log.size(), 8u);
    EXPECT_EQ(o.log[o.log.size() - 8], "bye] 22 bytes.");
}

// The server goes right after the handshake. When its close comes before
// the request, the request draws a reset and the probe's close_notify meets
// a dead connection (EPIPE); when the request comes first, the close itself
// resets and the read fails. Either way no SIGPIPE: it keeps its default
// action here, so a signal from a write would end this process.
TEST(ConnectNocServerHttps, ServerGoneAfterHandshakeRaisesNoSignal) {
    ::signal(SIGPIPE, SIG_DFL);
    for (int i = 0; i < 5; ++i) {
        Tls peer({Tls::Close()});
        Outcome o = Probe(peer);
        EXPECT_TRUE(peer.handshakeDone());
        if (o.result == ProbeOutcome::kSuccess) {
            EXPECT_EQ(o.log, Concat({kSetupEntries,
                                     kRequestEntries,
                                     {"[info]Entity body is [] 0 bytes."},
                                     Report(peer)}));
        } else {
            EXPECT_EQ(o.result, ProbeOutcome::kTlsRead);
            EXPECT_EQ(o.log, Concat({kSetupEntries, kRequestEntries}));
        }
    }
}

TEST(ConnectNocServerHttps, ResponseIsCappedAt65535Bytes) {
    const std::string body(70000, 'b');
    Tls peer({Tls::ReadRequest(), Tls::Send(body), Tls::CloseNotify(), Tls::ReadToEnd()});
    Outcome o = Probe(peer);
    EXPECT_EQ(o.result, ProbeOutcome::kSuccess);
    ASSERT_EQ(o.log.size(), kSetupEntries.size() + kRequestEntries.size() + 1 + 7);
    EXPECT_EQ(o.log[kSetupEntries.size() + kRequestEntries.size()],
              "[info]Entity body is [" + body.substr(0, 65535) + "] 65535 bytes.");
}

TEST(ConnectNocServerHttps, RefusedConnectionIsAnError) {
    RefusingPort port;
    NobodyAt nobody{port.port()};
    Outcome o = Probe(nobody);
    EXPECT_EQ(o.result, ProbeOutcome::kOtherError);  // not 16 as for plain HTTP
    EXPECT_TRUE(std::regex_match(
        o.errorText,
        std::regex(R"(Connection refused\. \(vmsocket:\d+\)\n\[Error Detail\]\n[^\n]{34,}\n)")))
        << o.errorText;
    EXPECT_TRUE(o.log.empty());
}

// A name from the hosts file: resolved, and unlike plain HTTP nothing is
// logged for it.
TEST(ConnectNocServerHttps, HostNameIsResolvedSilently) {
    Tls peer({Tls::ReadRequest(), Tls::CloseNotify(), Tls::ReadToEnd()});
    Outcome o = Probe(peer, "localhost");
    EXPECT_EQ(o.result, ProbeOutcome::kSuccess);
    ASSERT_FALSE(o.log.empty());
    EXPECT_EQ(o.log.front(), "[info]Connection was established.");
}

// A server that accepts and never speaks fails the handshake after one
// wait of silence, long before the exchange's time is up.
TEST(ConnectNocServerHttps, SilentServerFailsTheHandshakeAfterItsWait) {
    Raw peer({Raw::ReadToEnd()});
    Outcome o = Probe(peer, "127.0.0.1", TestTimeoutsWith(&Timeouts::tlsWait, Milliseconds(200)));
    EXPECT_TRUE(peer.clientClosed());
    EXPECT_EQ(o.result, ProbeOutcome::kTlsHandshake);
    EXPECT_GE(o.seconds, 0.19);
    EXPECT_LT(o.seconds, 2.0);
    EXPECT_TRUE(std::regex_match(o.errorText, std::regex(kEmptyErrorQueue))) << o.errorText;
    EXPECT_EQ(o.log, kSetupEntries);
}

// A server that trickles its handshake, a byte in time for every wait, is
// cut off when the whole exchange has taken its time.
TEST(ConnectNocServerHttps, TricklingServerFailsTheHandshakeAfterTheExchangeTime) {
    // A handshake record of 64 bytes, a byte every 50 ms: 3.5 s in all.
    std::vector<Raw::Step> script = {Raw::ReadUntil(std::string("\x16\x03", 2))};
    const std::string record("\x16\x03\x03\x00\x40\x02\x00\x00\x3c\x03\x03", 11);
    for (int i = 0; i < 69; ++i) {
        script.push_back(
            Raw::Send(i < static_cast<int>(record.size()) ? record.substr(i, 1) : "r"));
        script.push_back(Raw::Pause(50));
    }
    script.push_back(Raw::ReadToEnd());
    Raw peer(script);
    Outcome o =
        Probe(peer, "127.0.0.1", TestTimeoutsWith(&Timeouts::tlsExchange, Milliseconds(500)));
    EXPECT_EQ(o.result, ProbeOutcome::kTlsHandshake);
    EXPECT_GE(o.seconds, 0.49);
    EXPECT_LT(o.seconds, 2.5);
    EXPECT_TRUE(std::regex_match(o.errorText, std::regex(kEmptyErrorQueue))) << o.errorText;
    EXPECT_EQ(o.log, kSetupEntries);
}

// After the handshake and the request, the server says nothing more: the
// read fails after one wait of silence.
TEST(ConnectNocServerHttps, SilentAnswerFailsTheReadAfterItsWait) {
    Tls peer({Tls::ReadRequest(), Tls::Hold()});
    Outcome o = Probe(peer, "127.0.0.1", TestTimeoutsWith(&Timeouts::tlsWait, Milliseconds(200)));
    EXPECT_EQ(o.result, ProbeOutcome::kTlsRead);
    EXPECT_LT(o.seconds, 2.0);
    EXPECT_TRUE(std::regex_match(o.errorText, std::regex(kOpenSslError))) << o.errorText;
    EXPECT_EQ(o.log, Concat({kSetupEntries, kRequestEntries}));
}

// Servers that do not complete a TLS 1.2 handshake: each ends in 8 at once,
// with OpenSSL's error text and everything released.
struct BadHandshake {
    const char* name;
    std::vector<Raw::Step> raw;  // a raw TCP script, or
    int minVersion;              // a TLS server limited to these versions
    int maxVersion;
    const char* errorPattern;
};

void PrintTo(const BadHandshake& c, std::ostream* os) {
    *os << c.name;
}

class ConnectNocServerHttpsBadHandshake : public ::testing::TestWithParam<BadHandshake> {};

TEST_P(ConnectNocServerHttpsBadHandshake, FailsWithResult8) {
    const BadHandshake& c = GetParam();
    std::unique_ptr<Raw> raw;
    std::unique_ptr<Tls> tls;
    Outcome o;
    if (!c.raw.empty()) {
        raw = std::make_unique<Raw>(c.raw);
        o = Probe(*raw);
    } else {
        tls = std::make_unique<Tls>(std::vector<Tls::Step>{Tls::ReadRequest()},
                                    Tls::Options{c.minVersion, c.maxVersion});
        o = Probe(*tls);
    }
    EXPECT_EQ(o.result, ProbeOutcome::kTlsHandshake);
    EXPECT_LT(o.seconds, 5.0);
    EXPECT_TRUE(std::regex_match(o.errorText, std::regex(c.errorPattern))) << o.errorText;
    EXPECT_EQ(o.log, kSetupEntries);
    if (tls) {
        EXPECT_FALSE(tls->handshakeDone());
    }
}

// The start of a ClientHello: a handshake record.
const std::string kClientHello("\x16\x03", 2);

INSTANTIATE_TEST_SUITE_P(
    Servers, ConnectNocServerHttpsBadHandshake,
    ::testing::Values(
        BadHandshake{"tls13_only",
                     {},
                     TLS1_3_VERSION,
                     TLS1_3_VERSION,
                     R"(error:[0-9A-F]{8}:SSL routines::tlsv1 alert protocol version)"},
        BadHandshake{"tls11_only",
                     {},
                     TLS1_1_VERSION,
                     TLS1_1_VERSION,
                     R"(error:[0-9A-F]{8}:SSL routines::unsupported protocol)"},
        BadHandshake{"plain_http_answer",
                     {Raw::ReadUntil(kClientHello), Raw::Send("HTTP/1.0 400 Bad Request\r\n\r\n"),
                      Raw::Close()},
                     0,
                     0,
                     R"(error:[0-9A-F]{8}:SSL routines::wrong version number)"},
        BadHandshake{"binary_garbage",
                     {Raw::ReadUntil(kClientHello),
                      Raw::Send(std::string("\x16\x03\x03\x00\x05\xff\x00\x00\x01\x00", 10)),
                      Raw::ReadToEnd()},
                     0,
                     0,
                     kOpenSslError},
        BadHandshake{"closes_mid_server_hello",
                     {Raw::ReadUntil(kClientHello),
                      Raw::Send(std::string("\x16\x03\x03\x00\x40\x02\x00\x00\x3c\x03\x03", 11)),
                      Raw::Close()},
                     0,
                     0,
                     kEmptyErrorQueue},
        BadHandshake{"resets_after_client_hello",
                     {Raw::ReadUntil(kClientHello), Raw::Reset()},
                     0,
                     0,
                     kEmptyErrorQueue},
        BadHandshake{
            "closes_at_once", {Raw::ShutdownSend(), Raw::ReadToEnd()}, 0, 0, kEmptyErrorQueue}),
    [](const auto& info) { return std::string(info.param.name); });

// The server breaks the connection in the middle of its response.
TEST(ConnectNocServerHttps, ResetDuringTheResponseFailsTheRead) {
    Tls peer({Tls::ReadRequest(), Tls::Send("HTTP/1.0 200 OK\r\n\r\npart"), Tls::Reset()});
    Outcome o = Probe(peer);
    EXPECT_EQ(o.result, ProbeOutcome::kTlsRead);
    EXPECT_TRUE(std::regex_match(o.errorText, std::regex(kOpenSslError))) << o.errorText;
    EXPECT_EQ(o.log, Concat({kSetupEntries, kRequestEntries}));
}

// A failure of the program's own machinery (the log file) takes the
// catch-all path: the box, -1, no error text, the socket closed.
TEST(ConnectNocServerHttps, UnwritableLogShowsInternalError) {
    RecorderSink owner;
    Tls peer({Tls::ReadRequest()});
    TempLog log;
    ProcessLog().SetPath((log.dir() + "/missing/vemochecker.log").c_str());
    const int before = OpenDescriptorCount();
    const ProbeResult result =
        ConnectNocServerHttps("127.0.0.1", peer.port(), kPath, owner, TestTimeouts());
    EXPECT_TRUE(peer.WaitDone());
    EXPECT_EQ(DescriptorCountBackTo(before), before);
    EXPECT_EQ(result.outcome, ProbeOutcome::kUnexpected);
    EXPECT_EQ(result.errorText, kNoText);
    EXPECT_FALSE(result.failure);
    ExpectInternalError(owner, 0x20000100);
    EXPECT_EQ(owner.internalErrors(), std::vector<uint32_t>{0x20000100});
}

}  // namespace
