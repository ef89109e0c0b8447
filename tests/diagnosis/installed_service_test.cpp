#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "app/log_subscriber.h"
#include "diagnosis/installed_service.h"
#include "log/log_file.h"
#include "platform/http_client.h"
#include "support/http_peer.h"
#include "support/scripted_peer.h"
#include "support/temp_log.h"
#include "support/timing.h"
#include "support/tiny_proxy.h"
#include "support/unusable_http_libraries.h"

namespace {

const HttpTimeouts kWaits = TestTimeouts().installedService;

class InstalledServiceTest : public ::testing::Test {
protected:
    ProxyEnvironment env_;  // no proxy variables: requests go direct
};

// Every answer, and the lack of one, in one table: a check that always
// said "not installed" fails the positive rows.
TEST_F(InstalledServiceTest, FindsTheHeaderExactly) {
    struct Case {
        const char* name;
        std::optional<std::string> response;  // none: nothing listens
        bool installed;
    } cases[] = {
        {"with a value", "HTTP/1.1 200 OK\r\nX-Vemo-Box: 2.1\r\nContent-Length: 0\r\n\r\n", true},
        {"empty value", "HTTP/1.1 200 OK\r\nServer: box\r\nX-Vemo-Box:\r\n\r\n", true},
        {"any status", "HTTP/1.1 404 Not Found\r\nX-Vemo-Box: yes\r\n\r\nnot here", true},
        {"HTTP/1.0", "HTTP/1.0 503 Busy\r\nX-Vemo-Box: 1\r\n\r\n", true},
        {"past 512 bytes", HttpLongHeaderBlock("HTTP/1.1 200 OK\r\n", 600, "X-Vemo-Box: late\r\n"),
         true},
        {"far past 512 bytes",
         HttpLongHeaderBlock("HTTP/1.1 200 OK\r\n", 20000, "X-Vemo-Box: late\r\n"), true},
        {"no header", "HTTP/1.1 200 OK\r\nServer: other\r\nContent-Length: 0\r\n\r\n", false},
        {"lower case", "HTTP/1.1 200 OK\r\nx-vemo-box: 1\r\n\r\n", false},
        {"upper case", "HTTP/1.1 200 OK\r\nX-VEMO-BOX: 1\r\n\r\n", false},
        {"blank before colon", "HTTP/1.1 200 OK\r\nX-Vemo-Box : 1\r\n\r\n", false},
        {"only as a value", "HTTP/1.1 200 OK\r\nX-Note: X-Vemo-Box: 1\r\n\r\n", false},
        {"only in the body", "HTTP/1.1 200 OK\r\nContent-Length: 17\r\n\r\n\r\nX-Vemo-Box: 1\r\n",
         false},
        // Without a status line the answer is no HTTP response at all.
        {"no status line", "X-Vemo-Box: 1\r\n\r\n", false},
        {"empty status line", "\r\nX-Vemo-Box: 1\r\n\r\n", false},
        {"not a status line", "hello\r\nX-Vemo-Box: 1\r\n\r\n", false},
        {"closed without an answer", std::string{}, false},
        {"nothing listening", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.response) {
            RefusingPort closed;
            EXPECT_EQ(CheckInstalledServiceAt(closed.Url(), kWaits).installed, c.installed);
            continue;
        }
        HttpPeer peer(*c.response);
        EXPECT_EQ(CheckInstalledServiceAt(peer.Url(), kWaits).installed, c.installed);
        EXPECT_TRUE(peer.Request().starts_with("GET / HTTP/1.1\r\n"));
    }
}

// The mark may arrive split over several reads, even inside the name.
TEST_F(InstalledServiceTest, HeaderArrivingInPiecesIsFound) {
    HttpPeer peer({HttpPeer::Send("HTTP/1.1 200 OK\r\nServer: box\r\nX-Ve"), HttpPeer::Pause(200),
                   HttpPeer::Send("mo-Bo"), HttpPeer::Pause(200),
                   HttpPeer::Send("x: 1\r\nContent-Length: 0\r\n\r\n")});
    EXPECT_TRUE(CheckInstalledServiceAt(peer.Url(), kWaits).installed);
}

// The client gives up after the request's whole time.
TEST_F(InstalledServiceTest, SilentPeerIsNotInstalledAfterTheTimeout) {
    HttpPeer peer({HttpPeer::Hold()});
    const auto start = Clock::now();
    EXPECT_FALSE(
        CheckInstalledServiceAt(peer.Url(), {.connect = kWaits.connect, .total = Milliseconds(300)})
            .installed);
    const double took = SecondsSince(start);
    EXPECT_GE(took, 0.29);
    EXPECT_LT(took, 2.0);
}

// Unlike the socket probes, this one goes through the configured proxy.
TEST_F(InstalledServiceTest, AsksThroughTheConfiguredProxy) {
    TinyProxy proxy;
    env_.Set("http_proxy", proxy.Url());
    HttpPeer peer("HTTP/1.1 200 OK\r\nX-Vemo-Box: 1\r\nContent-Length: 0\r\n\r\n");
    EXPECT_TRUE(CheckInstalledServiceAt(peer.Url(), kWaits).installed) << proxy.Log();
    const std::string request = peer.Request();
    EXPECT_NE(request.find(std::string("Via: 1.1 ") + TinyProxy::kViaName), std::string::npos)
        << request;
    EXPECT_NE(request.find("User-Agent: vemo-checker\r\n"), std::string::npos) << request;
}

// Client libraries that cannot be loaded: no appliance is found, as for any
// failed request, but the log says why, where a lost network says nothing.
TEST_F(InstalledServiceTest, LibrariesThatCannotBeLoadedAreLogged) {
    for (const UnusableHttpLibraries& set : UnusableHttpLibrarySets()) {
        SCOPED_TRACE(set.name);
        TempLog log;
        auto libraries = HttpLoadLibraries(set.names);
        HttpPeer peer("HTTP/1.1 200 OK\r\nX-Vemo-Box: 1\r\nContent-Length: 0\r\n\r\n");
        LogSubscriber logged(ProcessLog());
        EXPECT_FALSE(CheckInstalledServiceAt(peer.Url(), kWaits, *libraries, logged).installed);
        const std::vector<std::string> entries = log.entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_TRUE(entries[0].starts_with("[error]cannot load " + set.library + ": "))
            << entries[0];
        EXPECT_NE(entries[0].find(set.reason), std::string::npos) << entries[0];
        // Still the request that a working client makes, on the next try.
        EXPECT_TRUE(CheckInstalledServiceAt(peer.Url(), kWaits).installed);
    }
}

// Failures of the network leave nothing in the log.
TEST_F(InstalledServiceTest, NetworkFailuresAreNotLogged) {
    TempLog log;
    RefusingPort closed;
    LogSubscriber logged(ProcessLog());
    EXPECT_FALSE(
        CheckInstalledServiceAt(closed.Url(), kWaits, HttpSystemLibraries(), logged).installed);
    EXPECT_TRUE(log.entries().empty());
}

// A proxy in the way leaves "not installed" as the answer, with its
// warnings in the log through the run's sink, after the client's own
// failure (none here); without a sink, nothing is written.
TEST_F(InstalledServiceTest, ProxyWarningsGoThroughTheRunsSink) {
    TempLog log;
    RefusingPort deadProxy;
    const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(deadProxy.port()) + "/";
    env_.Set("http_proxy", proxyUrl);
    EXPECT_FALSE(CheckInstalledServiceAt("http://127.0.0.1:9/", kWaits).installed);
    EXPECT_TRUE(log.entries().empty()) << log.bytes();

    LogSubscriber logged(ProcessLog());
    EXPECT_FALSE(
        CheckInstalledServiceAt("http://127.0.0.1:9/", kWaits, HttpSystemLibraries(), logged)
            .installed);
    const std::vector<std::string> entries = log.entries();
    ASSERT_EQ(entries.size(), 1u) << log.bytes();
    EXPECT_TRUE(entries[0].starts_with("[warning]Proxy " + proxyUrl + " gave no answer: "))
        << entries[0];
}

}  // namespace
