// Basic runs with the production probes, inside a private network
// namespace: the built-in host names come from its hosts file, the
// appliance name points at its loopback, and the built-in diagnosis server
// address sits on its loopback, where scripted servers answer on ports 80,
// 443, 2703 and 5002 (or drop the connection attempts). Only the
// remote-access part is a fake.
#include <openssl/ssl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "app/production_run.h"
#include "platform/endpoints.h"
#include "platform/resource_text.h"
#include "support/dropped_connect.h"
#include "support/expected_text.h"
#include "support/http_peer.h"
#include "support/netns_env.h"
#include "support/recorders.h"
#include "support/scripted_peer.h"
#include "support/temp_log.h"
#include "support/timing.h"
#include "support/tiny_proxy.h"
#include "support/tls_test_peer.h"

namespace {

using Peer = ScriptedTcpPeer;

RemoteAccessReport Available() {
    RemoteAccessReport report;
    report.verdict = RemoteAccessVerdict::kAvailable;
    return report;
}

constexpr char kPage[] = "HTTP/1.0 200 OK\r\n\r\n<html></html>";
constexpr char kRequest[] =
    "GET /vmchecker/index.html HTTP/1.0\r\nAccept: text/*\r\nUser-Agent: vemochecker\r\n\r\n";

class ProbeRun : public NamespaceTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(NamespaceTest::SetUp());
        WriteHostsFile({std::string("192.0.2.1\t") + VEMO_HOST_CORP,
                        std::string("192.0.2.2\t") + VEMO_HOST_TAVI,
                        std::string("192.0.2.3\t") + VEMO_HOST_SEARCH,
                        std::string("127.0.0.1\t") + VEMO_BOX_HOST});
        ShortenConnectTimeout(1);
    }

    // The real probes; the remote-access part records its calls.
    DiagnosisProbes Probes(const Timeouts& timeouts) {
        DiagnosisProbes p = RealProbes(timeouts);
        p.diagnoseRemoteAccess = [this](DiagnosisEvents&, bool notify) {
            calls.push_back(notify ? "ras notify" : "ras");
            return Available();
        };
        p.diagnoseRemoteAccessOption = [this](DiagnosisEvents&) {
            calls.push_back("ras option");
            return Available();
        };
        return p;
    }

    // One run against the built-in server.
    void Run(RecorderSink& view, const Timeouts& timeouts = TestTimeouts()) {
        RunDiagnosis(view, Probes(timeouts), false);
    }

    std::vector<std::string> calls;
    ProxyEnvironment proxy_;  // the installed check asks directly
};

// Healthy servers at the diagnosis server's address.
std::unique_ptr<Peer> WebServer() {
    return std::make_unique<Peer>(
        std::vector<Peer::Step>{Peer::ReadRequest(), Peer::Send(kPage), Peer::Close()},
        VEMO_DIAG_SERVER, 80);
}

std::unique_ptr<TlsTestPeer> SecureServer(TlsTestPeerOptions options = {}) {
    return std::make_unique<TlsTestPeer>(
        std::vector<TlsTestPeer::Step>{TlsTestPeer::ReadRequest(), TlsTestPeer::Send(kPage),
                                       TlsTestPeer::CloseNotify(), TlsTestPeer::ReadToEnd()},
        options, VEMO_DIAG_SERVER, 443);
}

std::unique_ptr<Peer> PortListener(uint16_t port) {
    return std::make_unique<Peer>(std::vector<Peer::Step>{Peer::ReadToEnd()}, VEMO_DIAG_SERVER,
                                  port);
}

std::string Message(unsigned id) {
    return "[message]" + LoadResourceText(id);
}

// The log entries from the first one equal to `first` to the end.
std::vector<std::string> From(const std::vector<std::string>& entries, const std::string& first) {
    auto it = std::find(entries.begin(), entries.end(), first);
    EXPECT_NE(it, entries.end()) << "no entry " << first;
    return std::vector<std::string>(it, entries.end());
}

// Compares entries with expectations; an expectation that starts with "~"
// is a regular expression for its entry.
void ExpectEntries(const std::vector<std::string>& entries,
                   const std::vector<std::string>& expected) {
    ASSERT_EQ(entries.size(), expected.size()) << ::testing::PrintToString(entries);
    for (size_t i = 0; i < entries.size(); ++i) {
        if (expected[i].starts_with("~")) {
            EXPECT_TRUE(std::regex_match(entries[i], std::regex(expected[i].substr(1))))
                << i << ": " << entries[i];
        } else {
            EXPECT_EQ(entries[i], expected[i]) << i;
        }
    }
}

// A socket error text of the table as the log shows it at kind `kind` (its
// LFs become line breaks of the entry, the last one an empty line); the
// short text is a regular expression.
std::vector<std::string> SocketErrorEntries(const std::string& kind, const std::string& shortText) {
    return {"~\\[" + kind + "\\]" + shortText + R"( \(vmsocket:\d+\))", "[Error Detail]",
            "~[^\\[].{33,}", ""};
}

TEST_F(ProbeRun, AllStagesPass) {
    auto web = WebServer();
    auto secure = SecureServer();
    auto port1 = PortListener(2703);
    auto port2 = PortListener(5002);
    RecorderSink view;
    TempLog log;
    Run(view);
    EXPECT_EQ(view.lines(), (std::vector<std::string>{Line(143), Line(136), "\r\n", Line(144)}));
    EXPECT_EQ(view.completions(), std::vector<RunEnd>{RunEnd::kVerdict});
    EXPECT_EQ(calls, std::vector<std::string>{"ras"});
    EXPECT_EQ(web->received(), kRequest);
    ASSERT_TRUE(secure->WaitDone());
    EXPECT_EQ(secure->received(), kRequest);
    for (Peer* port : {port1.get(), port2.get()}) {
        ASSERT_TRUE(port->WaitDone());
        EXPECT_TRUE(port->clientClosed());
        EXPECT_EQ(port->received(), "") << "nothing is sent to a service port";
    }

    const std::vector<std::string> request = {
        "[info]Request header is [GET /vmchecker/index.html HTTP/1.0", "Accept: text/*",
        "User-Agent: vemochecker", "", "] 79 bytes."};
    ExpectEntries(
        log.entries(),
        Concat(
            {{Message(143), "[info]Diagnosing vemo/entry installation...",
              "[info]Diagnosing vemo/entry installation succeeded (vemo/entry not "
              "found).",
              "[info]Diagnosing address resolution of external domain name...",
              "[info]Diagnosing address resolution of external domain name succeeded.",
              "[info]Diagnosing direct HTTP connection(1)...", "[info]Connection was established."},
             request,
             {"[info]Responce header is [", "[info][HTTP/1.0 200 OK] 17 bytes.",
              "[info][] 2 bytes.", "[info]]", "[info]Entity body is [<html></html>] 13 bytes.",
              "[info]Diagnosing direct HTTP connection(1) was suceeded.",
              "[info]Diagnosing direct HTTPS connection(1)...", "[info]Connection was established.",
              "[info]SSL setup was succeeded.", "[info]SSL connection was established."},
             request,
             {"[info]Entity body is [HTTP/1.0 200 OK", "", "<html></html>] 32 bytes.",
              "[info]Cipher: " + secure->cipher(), "[info]Cipher ver: TLSv1.2",
              "[info]Certificate Information:",
              std::string("[info]  Subject: ") + TlsTestCertificate::kSubject,
              std::string("[info]  Issuer: ") + TlsTestCertificate::kIssuer,
              std::string("[info]  Valid date before: ") + TlsTestCertificate::kNotBefore,
              std::string("[info]  Valid date after: ") + TlsTestCertificate::kNotAfter,
              "[info]Diagnosing direct HTTPS connection(1) was suceeded.",
              "[info]Diagnosing TCP connection to the NOC port(1)...",
              "[info]Diagnosing TCP connection to the NOC port(1) was succeeded.",
              "[info]Diagnosing TCP connection to the NOC port(2)...",
              "[info]Diagnosing TCP connection to the NOC port(2) was succeeded.", Message(136),
              "[message]", Message(144)}}));
}

// The appliance answers for its name: no other stage runs, and the
// remote-access part is told to report.
TEST_F(ProbeRun, AlreadyInstalled) {
    HttpPeer appliance(
        {HttpPeer::Send("HTTP/1.1 200 OK\r\nX-Vemo-Box: 1\r\nContent-Length: 0\r\n\r\n")}, 8080);
    auto web = WebServer();
    auto secure = SecureServer();
    auto port1 = PortListener(2703);
    RecorderSink view;
    TempLog log;
    Run(view);
    EXPECT_EQ(view.lines(), (std::vector<std::string>{Line(143), Line(149), "\r\n", Line(144)}));
    EXPECT_EQ(view.completions(), std::vector<RunEnd>{RunEnd::kVerdict});
    EXPECT_EQ(calls, std::vector<std::string>{"ras notify"});
    EXPECT_FALSE(web->accepted());
    EXPECT_FALSE(secure->accepted());
    EXPECT_FALSE(port1->accepted());
    ExpectEntries(log.entries(), {Message(143), "[info]Diagnosing vemo/entry installation...",
                                  Message(149), "[message]", Message(144)});
}

TEST_F(ProbeRun, NameResolutionFails) {
    WriteHostsFile({std::string("192.0.2.1\t") + VEMO_HOST_CORP});  // the others are unknown
    auto web = WebServer();
    RecorderSink view;
    TempLog log;
    Run(view);
    EXPECT_EQ(view.lines(), (std::vector<std::string>{Line(143), Line(130)}));
    EXPECT_EQ(view.completions(), std::vector<RunEnd>{RunEnd::kVerdict});
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(web->accepted());
    // The error text goes to the file only, under the verdict.
    ExpectEntries(From(log.entries(), Message(130)),
                  Concat({{Message(130)}, SocketErrorEntries("error", R"(\S.*)")}));
}

// Stages meeting a refused port or a server that closes early. Refused
// HTTP is verdict 137 with the error text in the file only; the others end
// in 255: verdict 129 with the error text shown under it (a refused service
// port is an error of the diagnosis, not a blocked port). No later stage is
// tried.
TEST_F(ProbeRun, RefusedOrClosed) {
    enum class Web { kNothing, kClosesBeforeTheHeaderEnds, kHealthy };
    struct Case {
        const char* name;
        Web web;             // what answers on port 80
        bool secureListens;  // a TLS server on port 443
        bool port1Listens;   // a listener on service port 2703
        unsigned verdict;
        const char* shownText;             // regex of the error text under the verdict; null: none
        std::vector<std::string> entries;  // from the HTTP stage's heading; empty: unchecked
    };
    const Case cases[] = {
        {"HTTP refused", Web::kNothing, true, true, 137, nullptr,
         Concat({{"[info]Diagnosing direct HTTP connection(1)...",
                  "[error]Diagnosing direct HTTP connection(1) was failed."},
                 SocketErrorEntries("error", R"(Connection refused\.)"),
                 {Message(137)}})},
        {"HTTP server closes before the header ends",
         Web::kClosesBeforeTheHeaderEnds,
         true,
         true,
         129,
         R"(Graceful shutdown in progress\. \(vmsocket:\d+\)\r\n\[Error Detail\]\r\n[^\r\n]{34,}\r\n\r\n)",
         {}},
        {"HTTPS refused",
         Web::kHealthy,
         false,
         true,
         129,
         R"(Connection refused\. \(vmsocket:\d+\)\r\n\[Error Detail\]\r\n[^\r\n]{34,}\r\n\r\n)",
         {}},
        {"service port refused",
         Web::kHealthy,
         true,
         false,
         129,
         R"(Connection refused\. \(vmsocket:\d+\)\r\n\[Error Detail\]\r\n[^\r\n]{34,}\r\n\r\n)",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        std::unique_ptr<Peer> web;
        if (c.web == Web::kHealthy) {
            web = WebServer();
        } else if (c.web == Web::kClosesBeforeTheHeaderEnds) {
            web = std::make_unique<Peer>(
                std::vector<Peer::Step>{Peer::ReadRequest(), Peer::Send("HTTP/1.0 200 OK\r\n"),
                                        Peer::Close()},
                VEMO_DIAG_SERVER, 80);
        }
        std::unique_ptr<TlsTestPeer> secure = c.secureListens ? SecureServer() : nullptr;
        std::unique_ptr<Peer> port1 = c.port1Listens ? PortListener(2703) : nullptr;
        auto port2 = PortListener(5002);
        RecorderSink view;
        TempLog log;
        Run(view);
        const std::vector<std::string> lines = view.lines();
        ASSERT_EQ(lines.size(), c.shownText != nullptr ? 3u : 2u)
            << ::testing::PrintToString(lines);
        EXPECT_EQ(lines[0], Line(143));
        EXPECT_EQ(lines[1], Line(c.verdict));
        if (c.shownText != nullptr) {
            EXPECT_TRUE(std::regex_match(lines[2], std::regex(c.shownText))) << lines[2];
        }
        EXPECT_EQ(view.completions(), std::vector<RunEnd>{RunEnd::kVerdict});
        EXPECT_TRUE(calls.empty());
        if (secure && c.web != Web::kHealthy) {
            EXPECT_FALSE(secure->accepted());
        }
        if (port1) {
            EXPECT_FALSE(port1->accepted());
        }
        EXPECT_FALSE(port2->accepted());
        if (!c.entries.empty()) {
            ExpectEntries(From(log.entries(), c.entries.front()), c.entries);
        }
    }
}

// A server that speaks only TLS 1.3: the handshake fails, and the verdict
// is that the internet cannot be reached.
TEST_F(ProbeRun, HttpsHandshakeFails) {
    auto web = WebServer();
    auto secure = SecureServer({TLS1_3_VERSION, TLS1_3_VERSION});
    auto port1 = PortListener(2703);
    RecorderSink view;
    TempLog log;
    Run(view);
    EXPECT_EQ(view.lines(), (std::vector<std::string>{Line(143), Line(133)}));
    EXPECT_EQ(view.completions(), std::vector<RunEnd>{RunEnd::kVerdict});
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(port1->accepted());
    ExpectEntries(From(log.entries(), "[info]Diagnosing direct HTTPS connection(1)..."),
                  {"[info]Diagnosing direct HTTPS connection(1)...",
                   "[info]Connection was established.", "[info]SSL setup was succeeded.",
                   "[error]Diagnosing direct HTTPS connection(1) was failed.",
                   R"(~\[error\]error:[0-9A-F]{8}:SSL routines::tlsv1 alert protocol version)",
                   Message(133)});
}

// A service port that drops the attempt: that port's verdict. After the
// first one the second is not tried; before the second one the first
// passed and says so.
TEST_F(ProbeRun, ServicePortTimesOut) {
    struct Case {
        int dropped;  // 2703 or 5002
        unsigned verdict;
        std::vector<std::string> entries;  // from the first port's heading
    } cases[] = {
        {2703,
         134,
         {"[info]Diagnosing TCP connection to the NOC port(1)...",
          "[error]Diagnosing direct TCP connection to the NOC port(1) was failed."}},
        {5002,
         135,
         {"[info]Diagnosing TCP connection to the NOC port(1)...",
          "[info]Diagnosing TCP connection to the NOC port(1) was succeeded.",
          "[info]Diagnosing TCP connection to the NOC port(2)...",
          "[error]Diagnosing direct TCP connection to the NOC port(2) was failed."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dropped);
        calls.clear();
        auto web = WebServer();
        auto secure = SecureServer();
        const int open = c.dropped == 2703 ? 5002 : 2703;
        SynDroppingPort dropping(VEMO_DIAG_SERVER, c.dropped);
        auto listening = PortListener(open);
        RecorderSink view;
        TempLog log;
        // A connection time of the run's own ends the attempt as the
        // system's would, in a fraction of the time.
        Run(view, TestTimeoutsWith(&Timeouts::connect, Milliseconds(300)));
        EXPECT_EQ(view.lines(), (std::vector<std::string>{Line(143), Line(c.verdict)}));
        EXPECT_EQ(view.completions(), std::vector<RunEnd>{RunEnd::kVerdict});
        EXPECT_TRUE(calls.empty());
        if (open == 5002) {
            EXPECT_FALSE(listening->accepted()) << "the second port was tried";
        }
        ExpectEntries(From(log.entries(), "[info]Diagnosing TCP connection to the NOC port(1)..."),
                      Concat({c.entries,
                              SocketErrorEntries("error", R"(Connection timed out\.)"),
                              {Message(c.verdict)}}));
    }
}

}  // namespace
