// A basic run whose name-resolution and HTTP stages are the production
// probes, inside a private network namespace: the built-in host names come
// from its hosts file and the built-in diagnosis server address sits on its
// loopback, where a scripted server answers on port 80.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "diagnosis/diagnosis_run.h"
#include "log/resource_text.h"
#include "platform/endpoints.h"
#include "support/netns_env.h"
#include "support/recorders.h"
#include "support/scripted_peer.h"
#include "support/temp_log.h"

namespace {

using Peer = ScriptedTcpPeer;

class ProbeRun : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(InPrivateNetworkNamespace(&why)) << why;
        WriteHostsFile({std::string("192.0.2.1\t") + VEMO_HOST_CORP,
                        std::string("192.0.2.2\t") + VEMO_HOST_TAVI,
                        std::string("192.0.2.3\t") + VEMO_HOST_SEARCH});
    }

    // The production name and HTTP probes; everything else passes.
    DiagnosisProbes Probes() {
        DiagnosisProbes p = ProductionProbes();
        p.checkInstalledService = [] { return false; };
        p.connectHttps = [this](const char*, const char*, const char*, HWND, std::string&) {
            calls.push_back("https");
            return 0;
        };
        p.connectTcp = [this](const char*, const char*, HWND, std::string&) {
            calls.push_back("tcp");
            return 0;
        };
        p.diagnoseRemoteAccess = [this](bool notify) {
            calls.push_back(notify ? "ras notify" : "ras");
            return true;
        };
        p.diagnoseRemoteAccessOption = [] { return true; };
        return p;
    }

    std::vector<std::string> calls;
};

std::string Line(unsigned id) {
    return LoadResourceText(id) + "\r\n";
}

TEST_F(ProbeRun, AllPassed) {
    Peer server(
        {Peer::ReadRequest(), Peer::Send("HTTP/1.0 200 OK\r\n\r\n<html></html>"), Peer::Close()},
        VEMO_DIAG_SERVER, 80);
    RecorderWindow view;
    TempLog log(&view);
    RunDiagnosis(&view, Probes(), VEMO_DIAG_SERVER);
    EXPECT_EQ(view.lines(), (std::vector<std::string>{Line(143), Line(136), "\r\n", Line(144)}));
    EXPECT_EQ(view.completions(), std::vector<unsigned>{WM_DIAGNOSIS_FINISHED});
    EXPECT_EQ(calls, (std::vector<std::string>{"https", "tcp", "tcp", "ras"}));
    EXPECT_EQ(server.received(),
              "GET /vmchecker/index.html HTTP/1.0\r\nAccept: text/*\r\n"
              "User-Agent: vemochecker\r\n\r\n");

    const std::vector<std::string> entries = log.entries();
    const std::vector<std::string> expected = {
        "[info]Diagnosing address resolution of external domain name...",
        "[info]Diagnosing address resolution of external domain name succeeded.",
        "[info]Diagnosing direct HTTP connection(1)...",
        "[info]Connection was established.",
        "[info]Request header is [GET /vmchecker/index.html HTTP/1.0",
        "Accept: text/*",
        "User-Agent: vemochecker",
        "",
        "] 79 bytes.",
        "[info]Responce header is [",
        "[info][HTTP/1.0 200 OK] 17 bytes.",
        "[info][] 2 bytes.",
        "[info]]",
        "[info]Entity body is [<html></html>] 13 bytes.",
        "[info]Diagnosing direct HTTP connection(1) was suceeded.",
        "[info]Diagnosing direct HTTPS connection(1)...",
    };
    auto first = std::find(entries.begin(), entries.end(), expected.front());
    ASSERT_NE(first, entries.end());
    ASSERT_GE(entries.end() - first, static_cast<long>(expected.size()));
    EXPECT_EQ(std::vector<std::string>(first, first + static_cast<long>(expected.size())),
              expected);
}

TEST_F(ProbeRun, NameResolutionFails) {
    WriteHostsFile({std::string("192.0.2.1\t") + VEMO_HOST_CORP});  // the others are unknown
    Peer server({Peer::ReadToEnd()}, VEMO_DIAG_SERVER, 80);
    RecorderWindow view;
    TempLog log(&view);
    RunDiagnosis(&view, Probes(), VEMO_DIAG_SERVER);
    EXPECT_EQ(view.lines(), (std::vector<std::string>{Line(143), Line(130)}));
    EXPECT_EQ(view.completions(), std::vector<unsigned>{WM_DIAGNOSIS_FINISHED});
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(server.accepted());
    // The error text goes to the file only, under the verdict.
    const std::vector<std::string> entries = log.entries();
    ASSERT_GE(entries.size(), 5u);
    EXPECT_EQ(entries[entries.size() - 5], "[message]" + LoadResourceText(130));
    EXPECT_TRUE(std::regex_match(entries[entries.size() - 4],
                                 std::regex(R"(\[error\]\S.* \(vmsocket:\d+\))")))
        << entries[entries.size() - 4];
    EXPECT_EQ(entries[entries.size() - 3], "[Error Detail]");
    EXPECT_EQ(entries.back(), "");
}

TEST_F(ProbeRun, HttpRefused) {
    // Nothing listens on port 80 of the diagnosis server.
    RecorderWindow view;
    TempLog log(&view);
    RunDiagnosis(&view, Probes(), VEMO_DIAG_SERVER);
    EXPECT_EQ(view.lines(), (std::vector<std::string>{Line(143), Line(137)}));
    EXPECT_EQ(view.completions(), std::vector<unsigned>{WM_DIAGNOSIS_FINISHED});
    EXPECT_TRUE(calls.empty());
    const std::vector<std::string> entries = log.entries();
    auto failed = std::find(entries.begin(), entries.end(),
                            "[error]Diagnosing direct HTTP connection(1) was failed.");
    ASSERT_NE(failed, entries.end());
    ASSERT_GE(entries.end() - failed, 2);
    EXPECT_TRUE(std::regex_match(failed[1],
                                 std::regex(R"(\[error\]Connection refused\. \(vmsocket:\d+\))")))
        << failed[1];
    EXPECT_EQ(entries.back(), "[message]" + LoadResourceText(137));
}

// Result 255: the verdict 129 and under it the error text, both shown.
TEST_F(ProbeRun, HttpServerClosesBeforeTheHeaderEnds) {
    Peer server({Peer::ReadRequest(), Peer::Send("HTTP/1.0 200 OK\r\n"), Peer::Close()},
                VEMO_DIAG_SERVER, 80);
    RecorderWindow view;
    TempLog log(&view);
    RunDiagnosis(&view, Probes(), VEMO_DIAG_SERVER);
    const std::vector<std::string> lines = view.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], Line(129));
    EXPECT_TRUE(std::regex_match(
        lines[2], std::regex(R"( \(vmsocket:\d+\)\r\n\[Error Detail\]\r\n\r\n\r\n)")))
        << lines[2];
    EXPECT_EQ(view.completions(), std::vector<unsigned>{WM_DIAGNOSIS_FINISHED});
    EXPECT_TRUE(calls.empty());
}

}  // namespace
