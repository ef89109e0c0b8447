#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>

#include "platform/error.h"
#include "platform/http_client.h"
#include "platform/proxy_settings.h"
#include "platform/socket_error.h"
#include "support/http_peer.h"
#include "support/scripted_peer.h"
#include "support/temp_dir.h"
#include "support/timing.h"
#include "support/tiny_proxy.h"
#include "support/unusable_http_libraries.h"

namespace {

constexpr char kAgent[] = "vemochecker";
constexpr char kPath[] = "/web-order/vemochecker.php";

// The step a request failed at; empty when it passed.
std::string StepOf(const HttpResponse& response) {
    return response.failure ? response.failure->operation : std::string();
}

// Why a request failed, for a test's message.
std::string Why(const HttpResponse& response) {
    return response.failure ? response.failure->operation + ": " + response.failure->message
                            : std::string();
}
constexpr char kFormType[] = "Content-Type: application/x-www-form-urlencoded";
const HttpTimeouts kWaits = TestTimeouts().installedService;

std::string HostField(const HttpPeer& peer) {
    return "Host: 127.0.0.1:" + std::to_string(peer.port()) + "\r\n";
}

enum class Method { kGet, kPost };

HttpResponse Ask(Method method, const std::string& url) {
    return method == Method::kGet ? HttpClientGet(url, "vemo-checker", kWaits)
                                  : HttpClientPost(url, kAgent, kFormType, "RAS=OK", kWaits);
}

class HttpClientTest : public ::testing::Test {
protected:
    ProxyEnvironment env_;  // no proxy variables: requests go direct
};

TEST_F(HttpClientTest, PostSendsExactlyTheGivenRequest) {
    for (const std::string body : {"RAS=OK", "RAS=NG"}) {
        HttpPeer peer("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
        HttpResponse response = HttpClientPost(peer.Url(kPath), kAgent, kFormType, body, kWaits);
        ASSERT_TRUE(response.ok()) << Why(response);
        EXPECT_EQ(peer.Request(), "POST /web-order/vemochecker.php HTTP/1.1\r\n" + HostField(peer) +
                                      "User-Agent: vemochecker\r\n"
                                      "Content-Type: application/x-www-form-urlencoded\r\n"
                                      "Content-Length: 6\r\n"
                                      "\r\n" +
                                      body);
    }
}

TEST_F(HttpClientTest, GetAlwaysAsksTheServer) {
    HttpPeer peer("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    HttpResponse response = HttpClientGet(peer.Url("/"), "vemo-checker", kWaits);
    ASSERT_TRUE(response.ok()) << Why(response);
    EXPECT_EQ(peer.Request(), "GET / HTTP/1.1\r\n" + HostField(peer) +
                                  "User-Agent: vemo-checker\r\n"
                                  "Cache-Control: no-cache\r\n"
                                  "Pragma: no-cache\r\n"
                                  "\r\n");
}

TEST_F(HttpClientTest, HandsBackTheFinalResponsesHeaderBlock) {
    const std::string longBlock =
        HttpLongHeaderBlock("HTTP/1.1 200 OK\r\n", 2000, "X-Last: near the end\r\n");
    struct Case {
        const char* name;
        std::string response;
        std::string headers;
    } cases[] = {
        {"200", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello",
         "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n"},
        {"500", "HTTP/1.1 500 Internal Server Error\r\nConnection: close\r\n\r\noops",
         "HTTP/1.1 500 Internal Server Error\r\nConnection: close\r\n\r\n"},
        {"1.0", "HTTP/1.0 200 OK\r\nServer: old\r\n\r\nbody until close",
         "HTTP/1.0 200 OK\r\nServer: old\r\n\r\n"},
        {"long", longBlock, longBlock},
        {"interim", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nX-A: 1\r\n\r\n",
         "HTTP/1.1 201 Created\r\nX-A: 1\r\n\r\n"},
        {"bare LF", "HTTP/1.1 404 Not Found\nX-A: 1\n\n",
         "HTTP/1.1 404 Not Found\r\nX-A: 1\r\n\r\n"},
    };
    ASSERT_GT(longBlock.size(), 2000u);
    for (Method method : {Method::kGet, Method::kPost}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (method == Method::kGet ? " GET" : " POST"));
            HttpPeer peer(c.response);
            HttpResponse response = Ask(method, peer.Url(kPath));
            ASSERT_TRUE(response.ok()) << Why(response);
            EXPECT_EQ(response.rawHeaders, c.headers);
            EXPECT_FALSE(response.failure);
        }
    }
}

// The body is not wanted: the answer comes as soon as the header block is
// in, even when the body never does.
TEST_F(HttpClientTest, DoesNotWaitForTheBody) {
    HttpPeer peer({HttpPeer::Send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nsome"),
                   HttpPeer::Hold()});
    const auto start = std::chrono::steady_clock::now();
    HttpResponse response = HttpClientGet(peer.Url(), "vemo-checker", kWaits);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    ASSERT_TRUE(response.ok()) << Why(response);
    EXPECT_EQ(response.rawHeaders, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
}

// A server that accepts and never answers: the request ends after its
// whole time, as a failed send that timed out.
TEST_F(HttpClientTest, SilentServerFailsAtItsTotalTime) {
    for (Method method : {Method::kGet, Method::kPost}) {
        SCOPED_TRACE(method == Method::kGet ? "GET" : "POST");
        HttpPeer peer({HttpPeer::Hold()});
        const HttpTimeouts waits{.connect = kWaits.connect, .total = Milliseconds(300)};
        const auto start = Clock::now();
        HttpResponse response =
            method == Method::kGet
                ? HttpClientGet(peer.Url(), "vemo-checker", waits)
                : HttpClientPost(peer.Url(kPath), kAgent, kFormType, "RAS=OK", waits);
        const double took = SecondsSince(start);
        EXPECT_GE(took, 0.29);
        EXPECT_LT(took, 2.0);
        ASSERT_EQ(StepOf(response), kHttpSendRequest);
        EXPECT_EQ(response.failure->kind, FailureKind::kTimeout);
        EXPECT_EQ(response.failure->systemError, ETIMEDOUT);
        EXPECT_EQ(response.failure->socketError, WSAETIMEDOUT);
        EXPECT_TRUE(response.rawHeaders.empty());
    }
}

TEST_F(HttpClientTest, NothingListeningFailsAtTheSendStep) {
    RefusingPort closed;
    for (Method method : {Method::kGet, Method::kPost}) {
        HttpResponse response = Ask(method, closed.Url(kPath));
        ASSERT_EQ(StepOf(response), kHttpSendRequest);
        EXPECT_EQ(response.failure->kind, FailureKind::kNetwork);
        EXPECT_EQ(response.failure->systemError, ECONNREFUSED);
        EXPECT_EQ(response.failure->socketError, WSAECONNREFUSED);
        EXPECT_FALSE(response.failure->message.empty());
        EXPECT_TRUE(response.rawHeaders.empty());
    }
}

// A peer that sends header lines without end is cut off at our bound, well
// before the overall time-out.
TEST_F(HttpClientTest, EndlessHeadersAreCutOff) {
    HttpPeer peer({HttpPeer::Send(HttpLongHeaderBlock("HTTP/1.1 200 OK\r\n", 1 << 20, "")),
                   HttpPeer::Hold()});
    const auto start = std::chrono::steady_clock::now();
    HttpResponse response = HttpClientGet(peer.Url(), "vemo-checker", kWaits);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(StepOf(response), kHttpReadHeaders);
    EXPECT_TRUE(response.rawHeaders.empty());
}

TEST_F(HttpClientTest, RefusesWhatItCannotAskSafely) {
    for (const char* url : {"file:///etc/passwd", "https://127.0.0.1:1/", "127.0.0.1:1/", ""}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(StepOf(HttpClientGet(url, "vemo-checker", kWaits)), kHttpParseAddress);
    }
    RefusingPort closed;
    EXPECT_EQ(
        StepOf(HttpClientPost(closed.Url(), kAgent, "X-A: 1\r\nX-Injected: 1", "RAS=OK", kWaits)),
        kHttpBuildRequest);
}

// The proxy comes from libproxy, which reads the desktop settings and then
// the variables; the request must really go through it.
TEST_F(HttpClientTest, GoesThroughTheConfiguredProxy) {
    TinyProxy proxy;
    // Upper case too: curl alone would ignore HTTP_PROXY.
    for (const char* variable : {"http_proxy", "HTTP_PROXY"}) {
        SCOPED_TRACE(variable);
        ProxyEnvironment env;
        env.Set(variable, proxy.Url());
        HttpPeer peer("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nX-Mark: peer\r\n\r\n");
        HttpResponse response =
            HttpClientPost(peer.Url(kPath), kAgent, kFormType, "RAS=NG", kWaits);
        ASSERT_TRUE(response.ok()) << Why(response) << "\n" << proxy.Log();
        const std::string request = peer.Request();
        EXPECT_NE(request.find(std::string("Via: 1.1 ") + TinyProxy::kViaName), std::string::npos)
            << request;
        EXPECT_TRUE(request.ends_with("\r\n\r\nRAS=NG")) << request;
        EXPECT_TRUE(response.rawHeaders.starts_with("HTTP/1.1 200 OK\r\n")) << response.rawHeaders;
        EXPECT_NE(response.rawHeaders.find("\r\nX-Mark: peer\r\n"), std::string::npos);
    }
}

TEST_F(HttpClientTest, BypassListKeepsTheRequestDirect) {
    TinyProxy proxy;
    env_.Set("http_proxy", proxy.Url());
    env_.Set("no_proxy", "127.0.0.1");
    HttpPeer peer("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    HttpResponse response = HttpClientGet(peer.Url(), "vemo-checker", kWaits);
    ASSERT_TRUE(response.ok()) << Why(response);
    EXPECT_TRUE(peer.Request().starts_with("GET / HTTP/1.1\r\n" + HostField(peer)));
    EXPECT_EQ(peer.Request().find("Via:"), std::string::npos);
}

// A desktop session whose proxy libproxy cannot read (libproxy 0.4 without
// its GNOME module; 0.5 without GNOME's settings schemas) is named with the
// request, which the variables then decide.
TEST_F(HttpClientTest, SaysWhenTheDesktopsProxyCannotBeRead) {
    TinyProxy proxy;
    TempDir empty("vemo-px-modules");  // no module, no schema
    std::string want;
    if (ProxyLibraryInstalled().generation == ProxyLibrary::Generation::kModules) {
        env_.Set("PX_MODULE_PATH", empty.path());
        env_.Set("DESKTOP_SESSION", "gnome");
        want = "libproxy's GNOME module, libproxy1-plugin-gsettings, is not installed";
    } else {
        // GIO finds its schemas once per process, here none: each case runs
        // in a process of its own.
        env_.Set("XDG_CURRENT_DESKTOP", "GNOME");
        env_.Set("XDG_DATA_DIRS", empty.path());
        env_.Set("XDG_DATA_HOME", empty.path());
        env_.Set("GSETTINGS_SCHEMA_DIR", empty.path());
        want = "GNOME's settings schemas, gsettings-desktop-schemas, are not installed";
    }
    env_.Set("http_proxy", proxy.Url());
    HttpPeer peer("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    HttpResponse response = HttpClientGet(peer.Url(), "vemo-checker", kWaits);
    ASSERT_TRUE(response.ok()) << Why(response);
    EXPECT_EQ(response.proxy.source, "environment");
    EXPECT_NE(peer.Request().find("Via:"), std::string::npos);
    EXPECT_EQ(response.proxy.warning, "the GNOME session's proxy settings cannot be read (" + want +
                                          "); the proxy variables decide");
}

// Without libproxy (a desktop that never installed it) the requests go on,
// the proxy variables deciding, and each says why the desktop's settings
// were not read, with the loader's reason.
TEST_F(HttpClientTest, WithoutLibproxyTheVariablesDecide) {
    TinyProxy proxy;
    env_.Set("http_proxy", proxy.Url());
    for (const UnusableHttpLibraries& set : ProxylessHttpLibrarySets()) {
        SCOPED_TRACE(set.name);
        auto libraries = HttpLoadLibraries(set.names);
        HttpPeer peer("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
        HttpResponse response = HttpClientGet(peer.Url(), "vemo-checker", kWaits, *libraries);
        ASSERT_TRUE(response.ok()) << Why(response) << "\n" << proxy.Log();
        EXPECT_NE(peer.Request().find("Via:"), std::string::npos) << peer.Request();
        const std::string& warning = response.proxy.warning;
        EXPECT_TRUE(warning.starts_with(
            "the desktop's proxy settings cannot be read (cannot load " + set.library + ": "))
            << warning;
        EXPECT_NE(warning.find(set.reason), std::string::npos) << warning;
        EXPECT_TRUE(warning.ends_with("); the proxy variables decide")) << warning;
        EXPECT_TRUE(
            HttpProxyAnswers(peer.Url(), *libraries).starts_with("(cannot load " + set.library))
            << HttpProxyAnswers(peer.Url(), *libraries);
    }
}

// A proxy that asks to sign in gets the best the client may offer: with a
// user name and password in the proxy's address, Digest where Digest and
// Basic are offered (never the password in the clear); without, nothing it
// could use. A 407 that stays the answer is handed back as the response,
// with the proxy's schemes and no credential in what the run reports.
TEST_F(HttpClientTest, SignsInAtTheProxyWithTheBestSchemeOffered) {
    const std::string challenge =
        "HTTP/1.1 407 Proxy Authentication Required\r\n"
        "Proxy-Authenticate: Basic realm=\"lab\"\r\n"
        "Proxy-Authenticate: Digest realm=\"lab\", nonce=\"abc\", qop=\"auth\"\r\n"
        "Content-Length: 0\r\n\r\n";
    struct Case {
        const char* name;
        const char* credentials;  // in the proxy's address
        bool answered;            // a second request, signed in
    } cases[] = {{"with credentials", "alice:secret@", true}, {"without", "", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedTcpPeer proxy(
            {ScriptedTcpPeer::ReadHttpRequest(), ScriptedTcpPeer::Send(challenge),
             ScriptedTcpPeer::ReadHttpRequest(),
             ScriptedTcpPeer::Send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")});
        ProxyEnvironment env;
        const std::string address = "127.0.0.1:" + proxy.portText();
        env.Set("http_proxy", std::string("http://") + c.credentials + address);
        HttpResponse response = HttpClientGet("http://192.0.2.1:8080/", "vemo-checker", kWaits);
        ASSERT_TRUE(response.ok()) << Why(response);
        EXPECT_EQ(response.proxy.proxy, "http://" + address);
        EXPECT_EQ(response.proxy.source, "environment");
        const std::string sent = proxy.received();
        EXPECT_EQ(sent.find("Basic"), std::string::npos) << sent;
        EXPECT_EQ(sent.find("secret"), std::string::npos) << sent;
        if (c.answered) {
            EXPECT_NE(sent.find("Proxy-Authorization: Digest username=\"alice\""),
                      std::string::npos)
                << sent;
            EXPECT_TRUE(response.rawHeaders.starts_with("HTTP/1.1 200 OK\r\n"));
            EXPECT_EQ(response.proxy.status, 200);
        } else {
            EXPECT_TRUE(response.rawHeaders.starts_with("HTTP/1.1 407 "));
            EXPECT_EQ(response.proxy.status, 407);
            EXPECT_EQ(response.proxy.challenge, "Basic, Digest");
        }
    }
}

// The libraries are loaded by the first request; one that cannot be loaded
// is a failure of the client's first step that names the library and the
// loader's reason, before any connection is tried.
TEST_F(HttpClientTest, LibrariesThatCannotBeLoadedFailTheFirstStep) {
    RefusingPort closed;
    for (const UnusableHttpLibraries& set : UnusableHttpLibrarySets()) {
        SCOPED_TRACE(set.name);
        auto libraries = HttpLoadLibraries(set.names);
        for (Method method : {Method::kGet, Method::kPost}) {
            HttpResponse response =
                method == Method::kGet
                    ? HttpClientGet(closed.Url(), "vemo-checker", kWaits, *libraries)
                    : HttpClientPost(closed.Url(kPath), kAgent, kFormType, "RAS=OK", kWaits,
                                     *libraries);
            ASSERT_EQ(StepOf(response), kHttpStartClient);
            const std::string& message = response.failure->message;
            EXPECT_TRUE(message.starts_with("cannot load " + set.library + ": ")) << message;
            EXPECT_NE(message.find(set.reason), std::string::npos) << message;
            EXPECT_EQ(response.failure->systemError, 0);
            EXPECT_TRUE(response.rawHeaders.empty());
        }
    }
}

// A set of its own under the system's names serves requests, proxy lookup
// included, and unloads cleanly.
TEST_F(HttpClientTest, LibrariesOfItsOwnServeRequests) {
    for (int round = 0; round < 2; ++round) {
        auto libraries = HttpLoadLibraries(HttpLibraryNames{});
        HttpPeer peer("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
        HttpResponse response = HttpClientGet(peer.Url(), "vemo-checker", kWaits, *libraries);
        ASSERT_TRUE(response.ok()) << Why(response);
        EXPECT_TRUE(response.rawHeaders.starts_with("HTTP/1.1 200 OK\r\n"));
    }
}

}  // namespace
