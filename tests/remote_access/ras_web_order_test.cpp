// The web-order report against scripted HTTP peers on loopback.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/error.h"
#include "platform/failure_text.h"
#include "ras_test_util.h"
#include "remote_access/ras_diagnose.h"
#include "remote_access/ras_plans.h"
#include "remote_access/ras_web_order.h"
#include "support/http_peer.h"
#include "support/recorders.h"
#include "support/scripted_peer.h"
#include "support/temp_log.h"
#include "support/timing.h"
#include "support/tiny_proxy.h"
#include "support/unusable_http_libraries.h"

namespace {

constexpr char kLocal[] = "127.0.0.1";
// Shared by the tests of this suite; the silent host test shortens the total wait for itself.
const HttpTimeouts kWaits = TestTimeouts().webOrder;

// The whole request as the peer must receive it, so a changed, added or reordered header fails the
// comparison. The length is fixed at 6, which holds for both bodies in use, "RAS=OK" and "RAS=NG";
// a body of another size needs it changed.
std::string ExpectedRequest(const HttpPeer& peer, const std::string& body) {
    return "POST /web-order/vemochecker.php HTTP/1.1\r\n"
           "Host: 127.0.0.1:" +
           std::to_string(peer.port()) +
           "\r\n"
           "User-Agent: vemochecker\r\n"
           "Content-Type: application/x-www-form-urlencoded\r\n"
           "Content-Length: 6\r\n"
           "\r\n" +
           body;
}

// GoogleTest builds a new fixture for each test, so a proxy set through env_ in one test is set
// again by the next one that needs it.
class WebOrder : public ::testing::Test {
protected:
    ProxyEnvironment env_;  // no proxy variables: the report goes direct
};

TEST_F(WebOrder, SendsExactlyTheReport) {
    // Only the passed outcome is reported as OK. The different reasons for a failed test, and an
    // error of the test itself, all become the same NG.
    struct Case {
        int outcome;
        const char* body;
    } cases[] = {{kRemoteAccessPassed, "RAS=OK"},        {kRemoteAccessUnreachable, "RAS=NG"},
                 {kRemoteAccessMappingVaries, "RAS=NG"}, {kRemoteAccessDelayedLost, "RAS=NG"},
                 {kRemoteAccessTcp443Server, "RAS=NG"},  {kRemoteAccessTcp443Alias, "RAS=NG"},
                 {kRemoteAccessError, "RAS=NG"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outcome);
        // Each case gets its own peer, and the expected Host header is built from that peer's
        // port.
        HttpPeer peer("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
        const Status failed =
            RasCheckPutResultTo(c.outcome, kLocal, peer.port(), kWaits, NoEvents()).failure;
        EXPECT_FALSE(failed) << FailureDetailLine(failed);
        EXPECT_EQ(peer.Request(), ExpectedRequest(peer, c.body));
    }
}

// Only a status line containing "HTTP/1.1 200" is an acceptance; anything
// else is recorded with the status line.
TEST_F(WebOrder, JudgesTheStatusLine) {
    // The expected statusLine is used only for refused responses, so the accepted rows leave it
    // empty.
    struct Case {
        std::string response;
        int accepted;
        std::string statusLine;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 1, ""},
        {"HTTP/1.1 200\r\nContent-Length: 0\r\n\r\n", 1, ""},
        {"HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", 0, "HTTP/1.0 200 OK"},
        {"HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n", 0, "HTTP/1.1 201 Created"},
        {"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n", 0,
         "HTTP/1.1 500 Internal Server Error"},
        // Only the status line counts, not a header saying the same.
        {"HTTP/1.1 404 Not Found\r\nX-Status: HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 0,
         "HTTP/1.1 404 Not Found"},
        // Contained anywhere in the status line.
        {"HTTP/1.1 502 HTTP/1.1 200 upstream\r\nContent-Length: 0\r\n\r\n", 1, ""},
        // A text that is no format.
        {"HTTP/1.1 500 %s%n%s\r\nContent-Length: 0\r\n\r\n", 0, "HTTP/1.1 500 %s%n%s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.response);
        HttpPeer peer(c.response);
        const Status failed =
            RasCheckPutResultTo(kRemoteAccessPassed, kLocal, peer.port(), kWaits, NoEvents())
                .failure;
        if (c.accepted) {
            EXPECT_FALSE(failed) << FailureDetailLine(failed);
        } else {
            // An answer that is not an acceptance has code 1, while a step that fails before any
            // answer is judged has 255. The status line stands in the message without its line
            // end.
            EXPECT_TRUE(RecordIs(failed, {"RasCheckPutResult", "rascheck", 1,
                                          "/web-order/vemochecker.php failed: " + c.statusLine}));
        }
    }
}

// A header block beyond the first buffer is still judged by its first line.
TEST_F(WebOrder, LongHeaderBlocks) {
    {
        // The request is checked as well, because the long answer must not change what was sent.
        HttpPeer peer(HttpLongHeaderBlock("HTTP/1.1 200 OK\r\n", 2000, "X-Last: 1\r\n"));
        EXPECT_FALSE(
            RasCheckPutResultTo(kRemoteAccessMappingVaries, kLocal, peer.port(), kWaits, NoEvents())
                .failure);
        EXPECT_EQ(peer.Request(), ExpectedRequest(peer, "RAS=NG"));
    }
    {
        HttpPeer peer(HttpLongHeaderBlock("HTTP/1.1 503 Busy\r\n", 600, "X-Last: 1\r\n"));
        EXPECT_TRUE(RecordIs(
            RasCheckPutResultTo(kRemoteAccessPassed, kLocal, peer.port(), kWaits, NoEvents())
                .failure,
            {"RasCheckPutResult", "rascheck", 1,
             "/web-order/vemochecker.php failed: HTTP/1.1 503 Busy"}));
    }
    {
        // Beyond what the client keeps at all.
        HttpPeer peer(HttpLongHeaderBlock("HTTP/1.1 200 OK\r\n", 70 * 1024, "X-Last: 1\r\n"));
        // 70 * 1024 is 71680 bytes of headers. The good status line at their start does not help
        // here: reading the answer fails as a system failure instead of counting as an acceptance.
        const Status failed =
            RasCheckPutResultTo(kRemoteAccessPassed, kLocal, peer.port(), kWaits, NoEvents())
                .failure;
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->kind, FailureKind::kSystem);
        // rfind with position 0 tries only the start of the text, so this asks whether the message
        // begins with these words. What follows them is left open.
        EXPECT_EQ(FailureMessage(*failed).rfind("HttpQueryInfo failed", 0), 0u)
            << FailureMessage(*failed);
    }
}

// A refused connection shows up when the request is sent, not at InternetConnect, so the record
// names HttpSendRequest, with the host and the system's text for ECONNREFUSED after it.
TEST_F(WebOrder, NothingListeningFailsAtTheSendStep) {
    RefusingPort closed;
    EXPECT_TRUE(RecordIs(
        RasCheckPutResultTo(kRemoteAccessPassed, kLocal, closed.port(), kWaits, NoEvents()).failure,
        {"RasCheckPutResult", "rascheck", 255,
         "HttpSendRequest failed: 127.0.0.1 :" + FormatSystemMessage(ECONNREFUSED)}));
}

TEST_F(WebOrder, NoAnswerAtAllFailsAtTheSendStep) {
    // The type is spelled out to choose the constructor that takes steps, since a bare {} could
    // also stand for an empty response text.
    HttpPeer peer(std::vector<HttpPeer::Step>{});  // reads the request, closes
    const Status failed =
        RasCheckPutResultTo(kRemoteAccessPassed, kLocal, peer.port(), kWaits, NoEvents()).failure;
    // The complete request arrived, so the failure below comes from the missing answer and not
    // from the sending.
    EXPECT_EQ(peer.Request(), ExpectedRequest(peer, "RAS=OK"));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->kind, FailureKind::kSystem);
    EXPECT_EQ(FailureMessage(*failed).rfind("HttpSendRequest failed: 127.0.0.1", 0), 0u)
        << FailureMessage(*failed);
}

// The report waits as long as its caller says: a host that takes the
// request and never answers ends it at that time, as a failed send.
TEST_F(WebOrder, SilentHostFailsAtTheSendStepAfterTheGivenTime) {
    HttpPeer peer({HttpPeer::Hold()});
    // Only the total time is shortened. The connection succeeds at once on loopback, so it is the
    // total that ends this report.
    const HttpTimeouts waits{.connect = kWaits.connect, .total = Milliseconds(300)};
    const auto start = Clock::now();
    const Status failed =
        RasCheckPutResultTo(kRemoteAccessPassed, kLocal, peer.port(), waits, NoEvents()).failure;
    const double took = SecondsSince(start);
    // The lower bound leaves 10 ms of slack below the 300 ms given. The upper one shows that the
    // report did not wait much longer than its caller allowed.
    EXPECT_GE(took, 0.29);
    EXPECT_LT(took, 2.0);
    EXPECT_TRUE(
        RecordIs(failed, {"RasCheckPutResult", "rascheck", 255,
                          "HttpSendRequest failed: 127.0.0.1 :" + FormatSystemMessage(ETIMEDOUT)}));
}

// The spaces make the name unusable as a host, which already InternetConnect refuses. The expected
// message ends there, with neither host nor system text, unlike that of a refused connection.
TEST_F(WebOrder, HostThatIsNoHostFailsAtTheConnectStep) {
    EXPECT_TRUE(RecordIs(
        RasCheckPutResultTo(kRemoteAccessPassed, "no such host",
                            FindPlanRow(DiagnosisStage::kWebOrder, 1)->port, kWaits, NoEvents())
            .failure,
        {"RasCheckPutResult", "rascheck", 255, "InternetConnect failed"}));
}

// Client libraries that cannot be loaded fail the report at its first step,
// with the library and the loader's reason in the record; after a passed
// test the result box gets that line as it gets any failed report's.
TEST_F(WebOrder, LibrariesThatCannotBeLoadedFailTheFirstStep) {
    // If the libraries did load, the report would still fail, but at the send step with another
    // message, so the check for "InternetOpen failed" tells the two apart.
    RefusingPort closed;
    for (const UnusableHttpLibraries& set : UnusableHttpLibrarySets()) {
        SCOPED_TRACE(set.name);
        // Must live until the end of the loop body, because putResult below captures it by
        // reference and runs inside CheckRemoteAccess.
        auto libraries = HttpLoadLibraries(set.names);
        const std::string failed = "InternetOpen failed: cannot load " + set.library + ": ";

        const Status failure = RasCheckPutResultTo(kRemoteAccessPassed, kLocal, closed.port(),
                                                   kWaits, NoEvents(), *libraries)
                                   .failure;
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind, FailureKind::kSystem);
        EXPECT_TRUE(FailureLocation(*failure).starts_with("RasCheckPutResult at rascheck line "))
            << FailureLocation(*failure);
        const std::string message = FailureMessage(*failure);
        EXPECT_TRUE(message.starts_with(failed)) << message;
        EXPECT_NE(message.find(set.reason), std::string::npos) << message;
        EXPECT_EQ(message.find(" :"), std::string::npos) << "no system text: " << message;

        RasDiagnoseSteps steps;
        // A default plan result stands for a passed test, so the only thing that can fail in this
        // run is the report.
        steps.run = [](DiagnosisEvents&) { return RasPlanResult{}; };
        steps.putResult = [&](int outcome, DiagnosisEvents& events) {
            return RasCheckPutResultTo(outcome, kLocal, closed.port(), kWaits, events, *libraries);
        };
        const RemoteAccessReport report = CheckRemoteAccess(RunLog(), true, steps);
        // The failed report leaves the detail of the test itself empty; its text is found in
        // webOrder alone.
        EXPECT_EQ(report.detail, "");
        ASSERT_TRUE(report.webOrder);
        const std::string& webDetail = report.webOrder->errorText;
        // 0xFF is the code 255 of a system failure, written in hexadecimal before the location.
        EXPECT_TRUE(webDetail.starts_with("0xFF: RasCheckPutResult at rascheck line "))
            << webDetail;
        EXPECT_NE(webDetail.find(": " + failed), std::string::npos) << webDetail;
    }
}

TEST_F(WebOrder, GoesThroughTheConfiguredProxy) {
    TinyProxy proxy;
    // Has to be set before the report is made, as the report is what looks up the proxy.
    env_.Set("http_proxy", proxy.Url());
    HttpPeer peer("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    EXPECT_FALSE(
        RasCheckPutResultTo(kRemoteAccessPassed, kLocal, peer.port(), kWaits, NoEvents()).failure)
        << proxy.Log();
    const std::string request = peer.Request();
    // The proxy adds the Via header, so its presence at the peer proves the way the request took.
    // That extra header is also why the request is not compared with ExpectedRequest here.
    EXPECT_NE(request.find(std::string("Via: 1.1 ") + TinyProxy::kViaName), std::string::npos)
        << request;
    EXPECT_TRUE(request.ends_with("\r\n\r\nRAS=OK")) << request;
}

// A proxy that refuses the report leaves its warning in the log through the
// run's sink, where the report is made: after the step's first entry,
// before its verdict. Without a sink to write to, nothing is written.
TEST_F(WebOrder, ProxyWarningGoesThroughTheRunsSink) {
    const std::string refusal =
        "HTTP/1.1 407 Proxy Authentication Required\r\n"
        "Proxy-Authenticate: Basic realm=\"lab\"\r\nContent-Length: 0\r\n\r\n";
    TempLog log;
    {
        HttpPeer proxy(refusal);
        env_.Set("http_proxy", "http://127.0.0.1:" + std::to_string(proxy.port()) + "/");
        // The proxy answers with its refusal itself, so nothing has to listen on port 9 of the
        // loopback address.
        EXPECT_TRUE(
            RasCheckPutResultTo(kRemoteAccessPassed, kLocal, 9, kWaits, NoEvents()).failure);
        EXPECT_TRUE(log.entries().empty()) << log.bytes();
    }
    HttpPeer proxy(refusal);
    const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.port()) + "/";
    // The second proxy has a port of its own, so the variable must be set again; the old address
    // would lead to the peer that ended with the block above.
    env_.Set("http_proxy", proxyUrl);
    RasDiagnoseSteps steps;
    steps.run = [](DiagnosisEvents&) { return RasPlanResult{}; };
    steps.putResult = [](int outcome, DiagnosisEvents& events) {
        // Handing on events is what brings the warning into the log; with NoEvents, as in the
        // first part, it would be dropped.
        return RasCheckPutResultTo(outcome, kLocal, 9, kWaits, events);
    };
    RecorderSink view;
    DiagnoseRemoteAccess(view, true, steps);
    const std::vector<std::string> entries = log.entries();
    // An assertion that ends the test, because the entries are read by index below.
    ASSERT_GE(entries.size(), 3u) << log.bytes();
    EXPECT_EQ(entries[0], "[info]Diagnosing remote access availability...");
    EXPECT_EQ(entries[1],
              "[warning]Proxy " + proxyUrl + " refused the request (407); it asked for: Basic.");
    // The verdict is that of the plan, which passed. The refused report does not turn it into a
    // failure.
    EXPECT_EQ(entries[2], "[info]Diagnosing remote access availability succeeded.");
}

}  // namespace
