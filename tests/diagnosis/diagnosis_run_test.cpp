/*
 * Drives RunDiagnosis with scripted probes and checks what comes out: the lines and end the view
 * receives, the report, the log entries and the probe calls in their order. A Script gives each
 * probe's answer, FakeRun turns it into a DiagnosisProbes and records the calls, and a
 * RecorderSink takes the front end's place. Where a Script cannot express the behaviour wanted, a
 * test takes the fake probes and replaces single functions before the run. The runs write to the
 * process-wide log, so each test keeps a TempLog alive around its run and reads the entries from
 * it afterwards.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <optional>
#include <tuple>

#include "diagnosis/diagnosis_run.h"
#include "diagnosis/probes.h"
#include "log/log_file.h"
#include "platform/error.h"
#include "platform/resource_text.h"
#include "platform/socket_error.h"
#include "support/expected_text.h"
#include "support/fake_probes.h"
#include "support/fault_injection.h"
#include "support/recorders.h"
#include "support/scripted_peer.h"
#include "support/temp_log.h"
#include "support/timing.h"

namespace {

constexpr char kServer[] = VEMO_DIAG_SERVER;  // the plan's diagnosis server
// The final newline matters to the expectations: in the log it becomes an empty entry after the
// error line, and in the box it is shown as CR LF.
constexpr char kErr[] = "boom (vmsocket:12)\n";

// What each fake probe answers (a probe outcome's number); a failing probe
// describes itself in the error text as the real ones do.
struct Script {
    // Zero is the passing outcome, so a default Script describes a run that finds nothing
    // installed and passes every check. A case names only the members that depart from this.
    bool installed = false;
    int name = 0;
    int http = 0;
    int https = 0;
    int tcp1 = 0;
    int tcp2 = 0;
    bool ras = true;
    bool rasOption = true;
    bool webOrderRefuses = false;  // the report of an installed service's test
};

// A socket probe's call as the fake records it.
std::string Call(const char* probe, const char* rest) {
    // The text must equal the fake's record exactly. Call("tcp", "2703") gives "tcp", the server
    // and "2703" with single spaces between them, so comparing calls also checks which host the
    // engine passed.
    return std::string(probe) + " " + kServer + " " + rest;
}

// A script can only make the remote-access step pass or fail. kNotRun is therefore expected solely
// in reports of runs that stopped before that step.
RemoteAccessVerdict Passed(bool passed) {
    return passed ? RemoteAccessVerdict::kAvailable : RemoteAccessVerdict::kError;
}

// Probes() hands out a pointer to `recorded`, so the object has to stay in place and alive until
// the run using those probes has returned; calls() is read after that.
struct FakeRun {
    Script script;
    FakeProbeCalls recorded;

    DiagnosisProbes Probes() {
        // The conversions pass the script's number on as it is, which lets a case give a stage a
        // result it does not list, such as -1 for HTTP.
        return FakeProbes({.installed = script.installed,
                           .name = ProbeOutcome(script.name),
                           .http = ProbeOutcome(script.http),
                           .https = ProbeOutcome(script.https),
                           .port2703 = ProbeOutcome(script.tcp1),
                           .port5002 = ProbeOutcome(script.tcp2),
                           .errorText = kErr,
                           .remoteAccess = Passed(script.ras),
                           .remoteAccessOption = Passed(script.rasOption),
                           .webOrderRefuses = script.webOrderRefuses},
                          &recorded);
    }
    std::vector<std::string> calls() const { return recorded.calls(); }
};

struct RunCase {
    const char* name;
    Script script;
    std::vector<std::string> box;  // result-box lines after the heading 143
    RunEnd completion;
};

// How the box shows kErr: its newline as CR LF, followed by a blank line, both in one element of
// lines().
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
    // Several results share one verdict line here, and so share a case name; the index that the
    // suite's name generator adds keeps the test names apart.
    for (int r : {3, 4, 5, 6, 7}) {
        cases.push_back({"http_timeoutish", {.http = r}, {Line(133)}, F});
    }
    for (int r : {3, 4, 8, 9, 10}) {
        cases.push_back({"https_failed", {.https = r}, {Line(133)}, F});
    }
    for (int r : {1, 2, -1, 16, 5}) {
        cases.push_back({"https_unlisted", {.https = r}, {}, T});
    }
    // The same result leads to a different line for each port row: 134 for the first port and 135
    // for the second.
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
    RunDiagnosis(view, fake.Probes(), false);

    // Each run outside remote-access mode opens with heading 143, so the cases leave it out and it
    // is put in front here.
    std::vector<std::string> expected = {Line(143)};
    expected.insert(expected.end(), GetParam().box.begin(), GetParam().box.end());
    EXPECT_EQ(view.lines(), expected);
    EXPECT_EQ(view.completions(), std::vector<RunEnd>{GetParam().completion});
    // The run's end is the last thing the front end receives.
    EXPECT_TRUE(view.endedLast());
}

INSTANTIATE_TEST_SUITE_P(Stages, DiagnosisRunTable, ::testing::ValuesIn(Cases()),
                         [](const auto& info) {
                             // GoogleTest needs unique names within a suite, and the loops in
                             // Cases() repeat theirs. The table's literal part has 19 entries,
                             // indexes 0 to 18, so the first loop's cases become
                             // http_timeoutish_19 to http_timeoutish_23.
                             return std::string(info.param.name) + "_" + std::to_string(info.index);
                         });

// The report RunEnded carries: the verdicts as the box states them,
// whether every check passed, and the check that failed first.
TEST(DiagnosisRun, ReportHoldsTheVerdictsAndTheFailedCheck) {
    using B = BasicVerdict;
    using R = RemoteAccessVerdict;
    using S = DiagnosisStage;
    // `basic` is empty when the basic part was not asked for, as in remote-access mode. `failed`
    // holds the stage and its row, counted from 1: tcp2 = 3 gives kServicePort with row 2, because
    // port 5002 is that stage's second row. A remote-access error makes the report unfavourable
    // but names no failed check.
    struct Case {
        Script script;
        bool remoteAccessMode;
        std::optional<B> basic;
        R remoteAccess;
        bool favourable;
        std::optional<std::pair<S, int>> failed;
    };
    const Case cases[] = {
        {{}, false, B::kCanIntroduce, R::kAvailable, true, std::nullopt},
        {{.installed = true}, false, B::kInstalled, R::kAvailable, true, std::nullopt},
        // The test passed, its report to web order did not: the box says so.
        {{.installed = true, .webOrderRefuses = true},
         false,
         B::kInstalled,
         R::kAvailable,
         false,
         std::nullopt},
        {{.name = 1}, false, B::kBlocked, R::kNotRun, false, std::pair{S::kNameResolution, 1}},
        {{.http = 16}, false, B::kBlocked, R::kNotRun, false, std::pair{S::kHttp, 1}},
        {{.http = 255}, false, B::kError, R::kNotRun, false, std::pair{S::kHttp, 1}},
        {{.tcp2 = 3}, false, B::kBlocked, R::kNotRun, false, std::pair{S::kServicePort, 2}},
        // Terminated without a verdict line: the part ended in an error.
        {{.https = 2}, false, B::kError, R::kNotRun, false, std::pair{S::kHttps, 1}},
        {{.ras = false}, false, B::kCanIntroduce, R::kError, false, std::nullopt},
        {{}, true, std::nullopt, R::kAvailable, true, std::nullopt},
        {{.rasOption = false}, true, std::nullopt, R::kError, false, std::nullopt},
    };
    for (const Case& c : cases) {
        RecorderSink view;
        TempLog log;
        FakeRun fake{c.script, {}};
        RunDiagnosis(view, fake.Probes(), c.remoteAccessMode);
        // Checked before front() is called on either list of the recorder, since front() on an
        // empty vector is undefined.
        ASSERT_EQ(view.reports().size(), 1u);
        const RunReport report = view.reports().front();
        // The cases have no names, so the probe calls are attached to any failure below to show
        // which run it came from.
        SCOPED_TRACE(testing::PrintToString(fake.calls()));
        EXPECT_EQ(report.remoteAccessMode, c.remoteAccessMode);
        EXPECT_EQ(report.end, view.completions().front());
        EXPECT_EQ(report.basic, c.basic);
        EXPECT_EQ(report.remoteAccess, c.remoteAccess);
        EXPECT_EQ(report.favourable, c.favourable);
        // Both sides must agree on having a value before either is dereferenced; otherwise a
        // missing failedCheck would be read in the block below.
        ASSERT_EQ(report.failedCheck.has_value(), c.failed.has_value());
        if (c.failed) {
            EXPECT_EQ(report.failedCheck->stage, c.failed->first);
            EXPECT_EQ(report.failedCheck->row, c.failed->second);
        }
    }
}

// Every stage row of the mode is in the report, in the plan's order: those
// the run reached with their result and target, the rest marked skipped.
TEST(DiagnosisRun, ReportListsEveryStageRowReachedOrSkipped) {
    RecorderSink view;
    TempLog log;
    FakeRun fake{{.tcp2 = 3}, {}};
    RunDiagnosis(view, fake.Probes(), false);
    const std::vector<StageReport> stages = view.reports().at(0).stages;
    using S = DiagnosisStage;
    // Seven rows for six stages, as the service-port stage has one row per port. The second port
    // fails in this script, so only the remote-access row after it is left to be skipped.
    const std::vector<std::tuple<S, int, bool>> expected = {
        {S::kInstalledService, 1, false},
        {S::kNameResolution, 1, false},
        {S::kHttp, 1, false},
        {S::kHttps, 1, false},
        {S::kServicePort, 1, false},
        {S::kServicePort, 2, false},
        {S::kRemoteAccess, 1, true},
    };
    ASSERT_EQ(stages.size(), expected.size());
    for (size_t i = 0; i < stages.size(); ++i) {
        EXPECT_EQ(std::tuple(stages[i].stage, stages[i].row, stages[i].skipped), expected[i]) << i;
        // A row has a result exactly when it was reached; a skipped row must not carry a value
        // that could be taken for a pass.
        EXPECT_EQ(stages[i].result.has_value(), !stages[i].skipped) << i;
    }
    // Index 5 is the second service-port row. Its error text is the probe's own, with the plain
    // newline, not the CR LF form the box shows.
    EXPECT_EQ(stages[5].result, 3);
    EXPECT_EQ(stages[5].errorText, kErr);
    ASSERT_TRUE(stages[5].target);
    EXPECT_EQ(stages[5].target->host, kServer);
    EXPECT_EQ(stages[5].target->port, 5002);
    EXPECT_FALSE(stages[6].target);  // the exchanges' peers are told as they go
}

// Each check's row is written as the check returns and StageEnded carries
// that row: the failure behind a failed probe, the plan row it ran, the
// proxy the installed-service request took; the report keeps the lines
// shown, the remote-access step's too.
TEST(DiagnosisRun, EachRowIsWrittenWhereItsCheckReturns) {
    // Copies each row at the moment it is announced, so that the test can compare it with the same
    // row in the final report.
    struct EndedRows : RecorderSink {
        void StageEnded(const StageReport& check) override { rows.push_back(check); }
        std::vector<StageReport> rows;
    } view;
    TempLog log;
    FakeRun fake{{.tcp2 = 3}, {}};
    DiagnosisProbes probes = fake.Probes();
    // Answers that no service is installed, so the run goes on to the basic checks, yet reports
    // the proxy its request went through. That proxy must turn up in the first row although the
    // check found nothing.
    probes.checkInstalledService = [](DiagnosisEvents&) {
        HttpProxyUse proxy;
        proxy.proxy = "http://proxy:3128";
        proxy.status = 200;
        return InstalledServiceAnswer{false, proxy};
    };
    // The connectTcp replacement below holds this by reference, so it has to be declared in a
    // scope that lasts beyond RunDiagnosis.
    const Failure timedOut{FailureKind::kTimeout,        "connect", WSAETIMEDOUT, ETIMEDOUT,
                           FailureSite{"vmsocket", 112}, ""};
    probes.connectTcp = [&timedOut](const char*, int port, DiagnosisEvents&) {
        // A default ProbeResult is a pass. Port 2703 therefore succeeds and the run gets as far as
        // 5002, which fails with the failure and text given here rather than with the script's
        // answer.
        return port == 5002 ? ProbeResult{ProbeOutcome::kTimeout, timedOut, kErr} : ProbeResult{};
    };
    RunDiagnosis(view, probes, false);
    const RunReport report = view.reports().at(0);
    ASSERT_EQ(view.rows.size(), 6u);  // every basic check; the fake step writes none
    for (size_t i = 0; i < view.rows.size(); ++i) {
        EXPECT_EQ(view.rows[i].stage, report.stages[i].stage) << i;
        EXPECT_EQ(view.rows[i].result, report.stages[i].result) << i;
        // Plans are compared by address: the announced row and the report's row must point to the
        // same plan entry, not merely to equal ones.
        EXPECT_EQ(view.rows[i].plan, report.stages[i].plan) << i;
    }
    ASSERT_TRUE(report.stages[0].proxy);
    EXPECT_EQ(report.stages[0].proxy->proxy, "http://proxy:3128");
    const StageReport& port = report.stages[5];
    ASSERT_NE(port.plan, nullptr);
    EXPECT_EQ(port.plan->port, 5002);
    EXPECT_EQ(port.plan->blockedVerdict, IDS_PORT_5002_BLOCKED);
    ASSERT_TRUE(port.failure);
    EXPECT_EQ(port.failure->socketError, WSAETIMEDOUT);
    EXPECT_EQ(port.errorText, kErr);
    EXPECT_FALSE(report.stages[4].failure);  // a passed check has none
    ASSERT_TRUE(report.failedCheck);
    EXPECT_EQ(report.failedCheck->plan, port.plan);
    // The lines as shown, with their ids.
    ASSERT_EQ(report.lines.size(), view.ids().size());
    // The report keeps each text with its own line ends, so it is converted before being compared
    // with what the view recorded. The heading counts as a line too, which is why the sizes match
    // without an offset.
    for (size_t i = 0; i < report.lines.size(); ++i) {
        EXPECT_EQ(report.lines[i].id, view.ids()[i]) << i;
        EXPECT_EQ(ShownWithCrLf(report.lines[i].text), view.lines()[i]) << i;
    }
    EXPECT_EQ(report.lines.back().id, IDS_PORT_5002_BLOCKED);
}

TEST(DiagnosisRun, AllPassedCallsEveryProbeInOrderWithTheTargets) {
    RecorderSink view;
    TempLog log;
    FakeRun fake;
    RunDiagnosis(view, fake.Probes(), false);
    EXPECT_EQ(fake.calls(), (std::vector<std::string>{
                                "installed", "name", Call("http", "80 /vmchecker/index.html"),
                                Call("https", "443 /vmchecker/index.html"), Call("tcp", "2703"),
                                Call("tcp", "5002"), "ras"}));
    // Entries are compared letter for letter, so any change to the wording or spelling of a log
    // line has to be made here as well. Box lines are logged as messages, including the blank one
    // between 136 and 144, which leaves an empty message.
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

// Finding the service ends the basic part at once: the log goes from the start of the installation
// check straight to verdict 149, with no success line between. The remote-access step still runs,
// and its recorded call carries "notify", which the call of an ordinary passing run does not.
TEST(DiagnosisRun, InstalledSkipsTheBasicProbesAndNotifies) {
    RecorderSink view;
    TempLog log;
    FakeRun fake{{.installed = true}, {}};
    RunDiagnosis(view, fake.Probes(), false);
    EXPECT_EQ(fake.calls(), (std::vector<std::string>{"installed", "ras notify"}));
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
    // `tail` holds only the last entries of the log, as the steps before a failure are covered by
    // the all-passed test. `calls` holds the whole list, which proves that no probe runs after the
    // failing one.
    struct Expect {
        Script script;
        std::vector<std::string> tail;
        std::vector<std::string> calls;
    };
    // The error text as logged after an ordinary failure. In the 255 case the same text is
    // expected at message level after verdict 129, and without a "was failed" line.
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
         {"installed", "name", Call("http", "80 /vmchecker/index.html")}},
        {{.https = 8},
         {"[info]Diagnosing direct HTTPS connection(1)...",
          "[error]Diagnosing direct HTTPS connection(1) was failed.", err, "",
          "[message]" + LoadResourceText(133)},
         {"installed", "name", Call("http", "80 /vmchecker/index.html"),
          Call("https", "443 /vmchecker/index.html")}},
        {{.tcp2 = 3},
         {"[info]Diagnosing TCP connection to the NOC port(1) was succeeded.",
          "[info]Diagnosing TCP connection to the NOC port(2)...",
          "[error]Diagnosing direct TCP connection to the NOC port(2) was failed.", err, "",
          "[message]" + LoadResourceText(135)},
         {"installed", "name", Call("http", "80 /vmchecker/index.html"),
          Call("https", "443 /vmchecker/index.html"), Call("tcp", "2703"), Call("tcp", "5002")}},
        {{.tcp1 = 255},
         {"[info]Diagnosing TCP connection to the NOC port(1)...",
          "[message]" + LoadResourceText(129), "[message]boom (vmsocket:12)", ""},
         {"installed", "name", Call("http", "80 /vmchecker/index.html"),
          Call("https", "443 /vmchecker/index.html"), Call("tcp", "2703")}},
    };
    for (const auto& e : expects) {
        RecorderSink view;
        TempLog log;
        FakeRun fake{e.script, {}};
        RunDiagnosis(view, fake.Probes(), false);
        auto entries = log.entries();
        ASSERT_GE(entries.size(), e.tail.size());
        // Takes as many entries from the end as the case lists, six for tcp2 = 3. The size check
        // above keeps the start iterator from falling before begin().
        std::vector<std::string> tail(entries.end() - static_cast<long>(e.tail.size()),
                                      entries.end());
        EXPECT_EQ(tail, e.tail);
        EXPECT_EQ(fake.calls(), e.calls);
    }
}

TEST(DiagnosisRun, UnlistedResultWritesNoFailureLine) {
    RecorderSink view;
    TempLog log;
    FakeRun fake{{.https = 2}, {}};
    RunDiagnosis(view, fake.Probes(), false);
    auto entries = log.entries();
    ASSERT_GE(entries.size(), 1u);
    // The start line being last shows that neither a failure line, nor the error text, nor a
    // verdict was logged after it.
    EXPECT_EQ(entries.back(), "[info]Diagnosing direct HTTPS connection(1)...");
    EXPECT_EQ(view.completions(), std::vector<RunEnd>{RunEnd::kTerminated});
}

// The box and the log are the same whether the option step passes or fails; only the run's end
// tells them apart. Heading 143 does not appear in this mode, and none of the basic probes is
// called.
TEST(DiagnosisRun, RemoteAccessModeRunsTheOptionStepAlone) {
    for (bool passes : {true, false}) {
        RecorderSink view;
        TempLog log;
        FakeRun fake{{.rasOption = passes}, {}};
        RunDiagnosis(view, fake.Probes(), true);
        EXPECT_EQ(fake.calls(), std::vector<std::string>{"ras option"});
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
    // Has to come after TempLog is constructed and before the run, so that the engine's first
    // write goes to a path whose directory does not exist.
    ProcessLog().SetPath(bad.c_str());
    FakeRun fake;
    RunDiagnosis(view, fake.Probes(), false);
    // The heading has reached the view although its log entry could not be written, and the run
    // stops there, before the first probe is called.
    EXPECT_EQ(view.lines(), std::vector<std::string>{Line(143)});
    EXPECT_TRUE(fake.calls().empty());
    ExpectInternalError(view, 0x20000100);
    EXPECT_EQ(view.completions(), std::vector<RunEnd>{RunEnd::kTerminated});
}

TEST(DiagnosisRun, ErrorRaisedInAProbeReachesTheCatchAll) {
    RecorderSink view;
    TempLog log;
    FakeRun fake;
    DiagnosisProbes probes = fake.Probes();
    // Only this probe is replaced, so the run passes the installation, name and HTTP checks first
    // and the exception arises in the middle of it. RunDiagnosis must catch it and still report an
    // end; if it escaped, the test would fail on the exception itself.
    probes.connectHttps = [](const char*, int, const char*, DiagnosisEvents&) -> ProbeResult {
        throw OutOfMemory();
    };
    RunDiagnosis(view, probes, false);
    ExpectInternalError(view, 0x20000102);
    EXPECT_EQ(view.completions(), std::vector<RunEnd>{RunEnd::kTerminated});
}

// A connected service port whose close fails: the probe does not turn that
// into a result, so the run's catch-all shows it, with the failing close's
// code rather than whatever last-error value came before.
TEST(DiagnosisRun, FailedCloseOfAServicePortShowsItsOwnCode) {
    RecorderSink view;
    TempLog log;
    // The peer reads until the other side closes, so it does not end the connection first and the
    // close under test is the probe's own.
    ScriptedTcpPeer peer({ScriptedTcpPeer::ReadToEnd()});
    FakeRun fake;
    DiagnosisProbes probes = fake.Probes();
    // The host and port from the plan are ignored: the real connect function is called against the
    // local peer, with short test timeouts in place of the production ones.
    probes.connectTcp = [&peer](const char*, int, DiagnosisEvents& events) {
        return ConnectNocServerTcp("127.0.0.1", peer.port(), events, TestTimeouts());
    };
    // The fault applies to sockets connected to this peer's port, so other closes in the process
    // are unaffected. It is a global, and is set back to zero after the run so that later tests do
    // not inherit it.
    g_closeFailsForPeerPort = peer.port();
    RunDiagnosis(view, probes, false);
    g_closeFailsForPeerPort = 0;
    EXPECT_TRUE(peer.WaitDone());
    EXPECT_TRUE(peer.accepted());
    // The injected failure is EIO, and the code shown is that errno value added to WSA_ERRNO_BASE.
    ExpectInternalError(view, WSA_ERRNO_BASE + EIO);
    EXPECT_EQ(view.completions(), std::vector<RunEnd>{RunEnd::kTerminated});
}

// The front ends' end of a run writes to the log: the engine must not hold
// the log's lock when it reports the end.
TEST(DiagnosisRun, CompletionIsSentOutsideTheLogLock) {
    struct LoggingView : RecorderSink {
        // Writes to the log first and records the end afterwards, from inside the engine's own
        // call, which is the situation the lock rule is about.
        void RunEnded(const RunReport& report) override {
            if (report.end == RunEnd::kVerdict) {
                ProcessLog().WriteLine(LOG_INFO, "Diagnosis thread is finished.");
            }
            RecorderSink::RunEnded(report);
        }
    } view;
    TempLog log;
    FakeRun fake;
    // launch::async is needed for a thread of its own; a deferred call would not start, and
    // wait_for would return `deferred` instead of `ready`.
    auto run = std::async(std::launch::async, [&] { RunDiagnosis(view, fake.Probes(), false); });
    ASSERT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // The view's line comes last, so the engine has written all its own entries before it reports
    // the end.
    EXPECT_EQ(log.entries().back(), "[info]Diagnosis thread is finished.");
}

}  // namespace
