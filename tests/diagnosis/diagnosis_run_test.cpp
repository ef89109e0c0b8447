#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <optional>

#include "diagnosis/diagnosis_run.h"
#include "diagnosis/probes.h"
#include "log/log_file.h"
#include "log/resource_text.h"
#include "platform/exceptions.h"
#include "platform/last_error.h"
#include "platform/winsock.h"
#include "support/expected_text.h"
#include "support/fault_injection.h"
#include "support/recorders.h"
#include "support/scripted_peer.h"
#include "support/temp_log.h"
#include "support/timing.h"

namespace {

constexpr char kServer[] = "192.0.2.99";
constexpr char kErr[] = "boom (vmsocket:12)\n";

// What each fake probe answers; a failing probe describes itself in the
// error text as the real ones do.
struct Script {
    bool installed = false;
    int name = 0;
    int http = 0;
    int https = 0;
    int tcp1 = 0;
    int tcp2 = 0;
    bool ras = true;
    bool rasOption = true;
};

struct FakeRun {
    Script script;
    std::vector<std::string> calls;

    DiagnosisProbes Probes() {
        auto fail = [](int result, std::string& err) {
            if (result != 0) {
                err = kErr;
            }
            return result;
        };
        return DiagnosisProbes{
            .checkInstalledService =
                [this] {
                    calls.push_back("installed");
                    return script.installed;
                },
            .checkNameResolution =
                [this, fail](DiagnosisEvents&, std::string& err) {
                    calls.push_back("name");
                    return fail(script.name, err);
                },
            .connectHttp =
                [this, fail](const char* host, const char* port, const char* path, DiagnosisEvents&,
                             std::string& err) {
                    calls.push_back(std::string("http ") + host + " " + port + " " + path);
                    return fail(script.http, err);
                },
            .connectHttps =
                [this, fail](const char* host, const char* port, const char* path, DiagnosisEvents&,
                             std::string& err) {
                    calls.push_back(std::string("https ") + host + " " + port + " " + path);
                    return fail(script.https, err);
                },
            .connectTcp =
                [this, fail](const char* host, const char* port, DiagnosisEvents&,
                             std::string& err) {
                    calls.push_back(std::string("tcp ") + host + " " + port);
                    return fail(std::string(port) == "2703" ? script.tcp1 : script.tcp2, err);
                },
            .diagnoseRemoteAccess =
                [this](DiagnosisEvents&, bool notify) {
                    calls.push_back(notify ? "ras notify" : "ras");
                    return script.ras;
                },
            .diagnoseRemoteAccessOption =
                [this](DiagnosisEvents&) {
                    calls.push_back("ras option");
                    return script.rasOption;
                },
        };
    }
};

struct RunCase {
    const char* name;
    Script script;
    std::vector<std::string> box;  // result-box lines after the heading 143
    RunEnd completion;
};

const std::string kErrShown = "boom (vmsocket:12)\r\n\r\n";

std::vector<RunCase> Cases() {
    const RunEnd F = RunEnd::kVerdict, T = RunEnd::kTerminated;
    const std::vector<std::string> passed = {Line(136), "\r\n", Line(144)};
    std::vector<RunCase> cases = {
        {"all_pass", {}, passed, F},
        {"all_pass_remote_access_unexpected", {.ras = false}, passed, T},
        {"installed", {.installed = true}, {Line(149), "\r\n", Line(144)}, F},
        {"installed_remote_access_unexpected",
         {.installed = true, .ras = false},
         {Line(149), "\r\n", Line(144)},
         T},
        {"name_1", {.name = 1}, {Line(130)}, F},
        {"name_2", {.name = 2}, {Line(130)}, F},
        {"name_unlisted_3", {.name = 3}, {}, T},
        {"name_unlisted_255", {.name = 255}, {}, T},
        {"http_1", {.http = 1}, {Line(130)}, F},
        {"http_2", {.http = 2}, {Line(130)}, F},
        {"http_16", {.http = 16}, {Line(137)}, F},
        {"http_255", {.http = 255}, {Line(129), kErrShown}, F},
        {"http_unlisted_8", {.http = 8}, {}, T},
        {"http_unlisted_minus1", {.http = -1}, {}, T},
        {"https_255", {.https = 255}, {Line(129), kErrShown}, F},
        {"tcp1_255", {.tcp1 = 255}, {Line(129), kErrShown}, F},
        {"tcp2_255", {.tcp2 = 255}, {Line(129), kErrShown}, F},
        {"tcp1_unlisted_minus1", {.tcp1 = -1}, {}, T},
        {"tcp2_unlisted_16", {.tcp2 = 16}, {}, T},
    };
    for (int r : {3, 4, 5, 6, 7}) {
        cases.push_back({"http_timeoutish", {.http = r}, {Line(133)}, F});
    }
    for (int r : {3, 4, 8, 9, 10}) {
        cases.push_back({"https_failed", {.https = r}, {Line(133)}, F});
    }
    for (int r : {1, 2, -1, 16, 5}) {
        cases.push_back({"https_unlisted", {.https = r}, {}, T});
    }
    for (int r : {3, 4}) {
        cases.push_back({"tcp1_blocked", {.tcp1 = r}, {Line(134)}, F});
        cases.push_back({"tcp2_blocked", {.tcp2 = r}, {Line(135)}, F});
    }
    return cases;
}

class DiagnosisRunTable : public ::testing::TestWithParam<RunCase> {};

TEST_P(DiagnosisRunTable, ResultBoxAndCompletion) {
    RecorderSink view;
    TempLog log;
    FakeRun fake{GetParam().script, {}};
    RunDiagnosis(view, fake.Probes(), kServer, false);

    std::vector<std::string> expected = {Line(143)};
    expected.insert(expected.end(), GetParam().box.begin(), GetParam().box.end());
    EXPECT_EQ(view.lines(), expected);
    EXPECT_EQ(view.completions(), std::vector<RunEnd>{GetParam().completion});
    // The run's end is the last thing the front end receives.
    EXPECT_TRUE(view.endedLast());
}

INSTANTIATE_TEST_SUITE_P(Stages, DiagnosisRunTable, ::testing::ValuesIn(Cases()),
                         [](const auto& info) {
                             return std::string(info.param.name) + "_" + std::to_string(info.index);
                         });

TEST(DiagnosisRun, AllPassedCallsEveryProbeInOrderWithTheTargets) {
    RecorderSink view;
    TempLog log;
    FakeRun fake;
    RunDiagnosis(view, fake.Probes(), kServer, false);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{
                              "installed", "name", "http 192.0.2.99 80 /vmchecker/index.html",
                              "https 192.0.2.99 443 /vmchecker/index.html", "tcp 192.0.2.99 2703",
                              "tcp 192.0.2.99 5002", "ras"}));
    EXPECT_EQ(log.entries(),
              (std::vector<std::string>{
                  "[message]" + LoadResourceText(143),
                  "[info]Diagnosing vemo/entry installation...",
                  "[info]Diagnosing vemo/entry installation succeeded (vemo/entry not found).",
                  "[info]Diagnosing address resolution of external domain name...",
                  "[info]Diagnosing address resolution of external domain name succeeded.",
                  "[info]Diagnosing direct HTTP connection(1)...",
                  "[info]Diagnosing direct HTTP connection(1) was suceeded.",
                  "[info]Diagnosing direct HTTPS connection(1)...",
                  "[info]Diagnosing direct HTTPS connection(1) was suceeded.",
                  "[info]Diagnosing TCP connection to the NOC port(1)...",
                  "[info]Diagnosing TCP connection to the NOC port(1) was succeeded.",
                  "[info]Diagnosing TCP connection to the NOC port(2)...",
                  "[info]Diagnosing TCP connection to the NOC port(2) was succeeded.",
                  "[message]" + LoadResourceText(136),
                  "[message]",
                  "[message]" + LoadResourceText(144),
              }));
}

TEST(DiagnosisRun, InstalledSkipsTheBasicProbesAndNotifies) {
    RecorderSink view;
    TempLog log;
    FakeRun fake{{.installed = true}, {}};
    RunDiagnosis(view, fake.Probes(), kServer, false);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"installed", "ras notify"}));
    EXPECT_EQ(log.entries(), (std::vector<std::string>{
                                 "[message]" + LoadResourceText(143),
                                 "[info]Diagnosing vemo/entry installation...",
                                 "[message]" + LoadResourceText(149),
                                 "[message]",
                                 "[message]" + LoadResourceText(144),
                             }));
}

// The order of failure entries differs: a name that did not resolve puts the
// verdict first, a failed connection puts the failure line and error first.
TEST(DiagnosisRun, FailureEntriesInTheirOrder) {
    struct Expect {
        Script script;
        std::vector<std::string> tail;
        std::vector<std::string> calls;
    };
    const std::string err = "[error]boom (vmsocket:12)";
    std::vector<Expect> expects = {
        {{.name = 2},
         {"[info]Diagnosing address resolution of external domain name...",
          "[message]" + LoadResourceText(130), err, ""},
         {"installed", "name"}},
        {{.http = 16},
         {"[info]Diagnosing direct HTTP connection(1)...",
          "[error]Diagnosing direct HTTP connection(1) was failed.", err, "",
          "[message]" + LoadResourceText(137)},
         {"installed", "name", "http 192.0.2.99 80 /vmchecker/index.html"}},
        {{.https = 8},
         {"[info]Diagnosing direct HTTPS connection(1)...",
          "[error]Diagnosing direct HTTPS connection(1) was failed.", err, "",
          "[message]" + LoadResourceText(133)},
         {"installed", "name", "http 192.0.2.99 80 /vmchecker/index.html",
          "https 192.0.2.99 443 /vmchecker/index.html"}},
        {{.tcp2 = 3},
         {"[info]Diagnosing TCP connection to the NOC port(1) was succeeded.",
          "[info]Diagnosing TCP connection to the NOC port(2)...",
          "[error]Diagnosing direct TCP connection to the NOC port(2) was failed.", err, "",
          "[message]" + LoadResourceText(135)},
         {"installed", "name", "http 192.0.2.99 80 /vmchecker/index.html",
          "https 192.0.2.99 443 /vmchecker/index.html", "tcp 192.0.2.99 2703",
          "tcp 192.0.2.99 5002"}},
        {{.tcp1 = 255},
         {"[info]Diagnosing TCP connection to the NOC port(1)...",
          "[message]" + LoadResourceText(129), "[message]boom (vmsocket:12)", ""},
         {"installed", "name", "http 192.0.2.99 80 /vmchecker/index.html",
          "https 192.0.2.99 443 /vmchecker/index.html", "tcp 192.0.2.99 2703"}},
    };
    for (const auto& e : expects) {
        RecorderSink view;
        TempLog log;
        FakeRun fake{e.script, {}};
        RunDiagnosis(view, fake.Probes(), kServer, false);
        auto entries = log.entries();
        ASSERT_GE(entries.size(), e.tail.size());
        std::vector<std::string> tail(entries.end() - static_cast<long>(e.tail.size()),
                                      entries.end());
        EXPECT_EQ(tail, e.tail);
        EXPECT_EQ(fake.calls, e.calls);
    }
}

TEST(DiagnosisRun, UnlistedResultWritesNoFailureLine) {
    RecorderSink view;
    TempLog log;
    FakeRun fake{{.https = 2}, {}};
    RunDiagnosis(view, fake.Probes(), kServer, false);
    auto entries = log.entries();
    ASSERT_GE(entries.size(), 1u);
    EXPECT_EQ(entries.back(), "[info]Diagnosing direct HTTPS connection(1)...");
    EXPECT_EQ(view.completions(), std::vector<RunEnd>{RunEnd::kTerminated});
}

TEST(DiagnosisRun, RemoteAccessModeRunsTheOptionStepAlone) {
    for (bool passes : {true, false}) {
        RecorderSink view;
        TempLog log;
        FakeRun fake{{.rasOption = passes}, {}};
        RunDiagnosis(view, fake.Probes(), kServer, true);
        EXPECT_EQ(fake.calls, std::vector<std::string>{"ras option"});
        EXPECT_EQ(view.lines(), std::vector<std::string>{Line(144)});
        EXPECT_EQ(log.entries(), (std::vector<std::string>{"[message]" + LoadResourceText(144),
                                                           "[info]Diagnosing option services..."}));
        EXPECT_EQ(view.completions(),
                  std::vector<RunEnd>{passes ? RunEnd::kVerdict : RunEnd::kTerminated});
    }
}

TEST(DiagnosisRun, UnwritableLogShowsInternalErrorAndTerminates) {
    RecorderSink view;
    TempLog log;
    const std::string bad = log.dir() + "/gone/vemochecker.log";
    ProcessLog().SetPath(bad.c_str());
    FakeRun fake;
    RunDiagnosis(view, fake.Probes(), kServer, false);
    EXPECT_EQ(view.lines(), std::vector<std::string>{Line(143)});
    EXPECT_TRUE(fake.calls.empty());
    ExpectInternalError(view, 0x20000100);
    EXPECT_EQ(view.completions(), std::vector<RunEnd>{RunEnd::kTerminated});
}

TEST(DiagnosisRun, ErrorRaisedInAProbeReachesTheCatchAll) {
    RecorderSink view;
    TempLog log;
    FakeRun fake;
    DiagnosisProbes probes = fake.Probes();
    probes.connectHttps = [](const char*, const char*, const char*, DiagnosisEvents&,
                             std::string&) -> int {
        SetLastError(APP_ERROR_NO_MEMORY);
        throw CMemoryException();
    };
    RunDiagnosis(view, probes, kServer, false);
    ExpectInternalError(view, 0x20000102);
    EXPECT_EQ(view.completions(), std::vector<RunEnd>{RunEnd::kTerminated});
}

// A connected service port whose close fails: the probe does not turn that
// into a result, so the run's catch-all shows it, with the failing close's
// code rather than whatever last-error value came before.
TEST(DiagnosisRun, FailedCloseOfAServicePortShowsItsOwnCode) {
    RecorderSink view;
    TempLog log;
    ScriptedTcpPeer peer({ScriptedTcpPeer::ReadToEnd()});
    FakeRun fake;
    DiagnosisProbes probes = fake.Probes();
    probes.connectTcp = [&peer](const char*, const char*, DiagnosisEvents& events,
                                std::string& err) {
        return ConnectNocServerTcp("127.0.0.1", peer.portText().c_str(), events, err,
                                   TestTimeouts());
    };
    g_closeFailsForPeerPort = peer.port();
    SetLastError(APP_ERROR_NO_TEXT);  // what an earlier step may have left
    RunDiagnosis(view, probes, kServer, false);
    g_closeFailsForPeerPort = 0;
    EXPECT_TRUE(peer.WaitDone());
    EXPECT_TRUE(peer.accepted());
    ExpectInternalError(view, WSA_ERRNO_BASE + EIO);
    EXPECT_EQ(view.completions(), std::vector<RunEnd>{RunEnd::kTerminated});
}

// The front ends' end of a run writes to the log: the engine must not hold
// the log's lock when it reports the end.
TEST(DiagnosisRun, CompletionIsSentOutsideTheLogLock) {
    struct LoggingView : RecorderSink {
        void RunEnded(RunEnd end) override {
            if (end == RunEnd::kVerdict) {
                ProcessLog().WriteLine(LOG_INFO, "Diagnosis thread is finished.");
            }
            RecorderSink::RunEnded(end);
        }
    } view;
    TempLog log;
    FakeRun fake;
    auto run =
        std::async(std::launch::async, [&] { RunDiagnosis(view, fake.Probes(), kServer, false); });
    ASSERT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(log.entries().back(), "[info]Diagnosis thread is finished.");
}

}  // namespace
