// The remote-access diagnosis steps with their plan and report replaced by
// fakes that leave a known failure record: what the result box shows, what
// the log file gets and what the steps return.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/resource_text.h"
#include "remote_access/failure_trail.h"
#include "remote_access/ras_diagnose.h"
#include "remote_access/ras_plans.h"
#include "support/recorders.h"
#include "support/temp_log.h"

namespace {

// The fake localNetwork gives this out only for the plan's own address, so finding it in a result
// shows that the address was passed on.
constexpr char kNetwork[] = "192.168.10.0 /24";
// The detail line of the failure that Fakes builds for its plan: the kind kNetwork gives 0x02,
// then come operation, module, line and message. Change it together with that MakeFailure call, or
// the comparisons of a failing plan's detail break.
constexpr char kPlanDetail[] =
    "0x02: AaaClientRecv at aaa_client line 42: SockStreamReaderRead timeout: ";
// The same for the report's failure, where kProtocol gives 0x01.
constexpr char kReportDetail[] =
    "0x01: RasCheckPutResult at rascheck line 7: /web-order/vemochecker.php failed: HTTP/1.1 "
    "500 Oops";

// Log entries as the file holds them once timestamps are cut out: a tag, the text and a line
// break. Text that already ends with a break must not go through these helpers, since they would
// add a second.
std::string Info(const std::string& text) {
    return "[info]" + text + "\r\n";
}
std::string Error(const std::string& text) {
    return "[error]" + text + "\r\n";
}
std::string Message(unsigned id) {
    return "[message]" + LoadResourceText(id) + "\r\n";
}
std::string Shown(unsigned id) {
    return LoadResourceText(id) + "\r\n";
}

const std::string kDiagnosing = Info("Diagnosing remote access availability...");
const std::string kSucceeded = Info("Diagnosing remote access availability succeeded.");
const std::string kFailed = Error("Diagnosing remote access availability failed.");

// The passing text of the remote-access mode with its %s filled in, without a line end so that
// callers can add their own. If the resource lost its %s, find would give npos and replace would
// throw std::out_of_range.
std::string OptionOkText() {
    std::string text = LoadResourceText(IDS_RAS_OPTION_OK);
    return text.replace(text.find("%s"), 2, kNetwork);
}

// Plan and report fakes. A failing plan ends with the failure a silent
// server would give; a failing report with the one of a 500 answer.
struct Fakes {
    // Read when a step runs, not when Steps() is called, so a test may set outcome and
    // reportAccepted before or after taking the steps.
    int outcome = kRemoteAccessPassed;
    bool reportAccepted = true;
    // Outcomes handed to putResult, in call order; empty shows that no report was sent.
    std::vector<int> reported;
    int runs = 0;
    int optionRuns = 0;

    // Builds steps whose lambdas hold a pointer to this object, so the Fakes must stay alive and
    // in place while they are used. Both plans share one body and differ only in the counter they
    // raise, which lets a test tell which one ran.
    RasDiagnoseSteps Steps() {
        auto plan = [this](int* counter) {
            ++*counter;
            RasPlanResult result;
            result.outcome = outcome;
            result.localAddress = "192.0.2.5";
            if (outcome != kRemoteAccessPassed) {
                result.lastFailure =
                    MakeFailure(FailureSite{"aaa_client", 42}, FailureKind::kNetwork,
                                "AaaClientRecv", "SockStreamReaderRead timeout: ");
            }
            return result;
        };
        return RasDiagnoseSteps{
            .run = [this, plan](DiagnosisEvents&) { return plan(&runs); },
            .runOption = [this, plan](DiagnosisEvents&) { return plan(&optionRuns); },
            .putResult = [this](int planOutcome, DiagnosisEvents&) -> WebOrderAnswer {
                // Recorded before the answer is chosen, so a refused report counts as sent too.
                reported.push_back(planOutcome);
                if (reportAccepted) {
                    return {};
                }
                return {MakeFailure(FailureSite{"rascheck", 7}, FailureKind::kProtocol,
                                    "RasCheckPutResult",
                                    "/web-order/vemochecker.php failed: HTTP/1.1 500 Oops"),
                        {}};
            },
            .localNetwork =
                [](const std::string& localAddress) {
                    // The network of the address the plan went out from.
                    return localAddress == "192.0.2.5" ? std::string(kNetwork) : std::string();
                },
        };
    }
};

// One row of the Step table: the inputs for Fakes and the step, then what must come out. notify
// has no effect when option is set, because DiagnoseRemoteAccessOption takes no such argument.
struct StepCase {
    const char* name;
    bool option;  // DiagnoseRemoteAccessOption, else DiagnoseRemoteAccess
    bool notify;
    int outcome;
    bool reportAccepted;
    std::vector<std::string> shown;  // result box lines
    std::string log;                 // the log file without timestamps
    bool result;
};

// The failure lines of a step: failed, the verdict, the plan's detail. The
// detail has no line end of its own, so the entry gets one: the next entry
// starts on a line of its own.
std::string FailureLog(unsigned verdict) {
    return kDiagnosing + kFailed + Message(verdict) + Error(kPlanDetail);
}

// The same outcome can read differently by mode: 1 shows text 146 in the basic step and 153 in the
// remote-access mode, 3 has its text 147 only in the basic step, and 4 and 5 have theirs, 154 and
// 155, only in the remote-access mode. Outcomes without a text of their own show 129 with result
// false. A refused report adds text 150 and its detail only after a passing test; after a failing
// one the log gets the failed line and an empty error entry.
std::vector<StepCase> Cases() {
    const std::string ok = kDiagnosing + kSucceeded + Message(IDS_RAS_OK);
    const std::string notified = Info("Notifying web order succeeded.");
    const std::string notifyFailed = Error("Notifying web order failed.");
    return {
        // The step after the basic diagnosis, no report.
        {"BasicOk", false, false, 0, true, {Shown(148)}, ok, true},
        {"BasicUnreachable", false, false, 1, true, {Shown(146)}, FailureLog(146), true},
        {"BasicMapping", false, false, 2, true, {Shown(145)}, FailureLog(145), true},
        {"BasicDelayedLost", false, false, 3, true, {Shown(147)}, FailureLog(147), true},
        {"BasicTcp443ServerIsUnexpected",
         false,
         false,
         4,
         true,
         {Shown(129)},
         FailureLog(129),
         false},
        {"BasicTcp443AliasIsUnexpected",
         false,
         false,
         5,
         true,
         {Shown(129)},
         FailureLog(129),
         false},
        {"BasicError", false, false, 6, true, {Shown(129)}, FailureLog(129), false},
        {"BasicUnknownOutcome", false, false, 9, true, {Shown(129)}, FailureLog(129), false},
        // With the report to web order.
        {"NotifyOkAccepted", false, true, 0, true, {Shown(148)}, ok + notified, true},
        {"NotifyOkReportFails",
         false,
         true,
         0,
         false,
         {Shown(148), Shown(150)},
         ok + notifyFailed + Error(kReportDetail) + Message(150),
         true},
        {"NotifyFailedTestAccepted",
         false,
         true,
         3,
         true,
         {Shown(147)},
         FailureLog(147) + notified,
         true},
        {"NotifyFailedTestReportFails",
         false,
         true,
         2,
         false,
         {Shown(145)},
         FailureLog(145) + notifyFailed + Error(""),
         true},
        // The acceptance is not lost with verdict -1.
        {"NotifyErrorAccepted",
         false,
         true,
         6,
         true,
         {Shown(129)},
         FailureLog(129) + notified,
         false},
        {"NotifyErrorReportFails",
         false,
         true,
         6,
         false,
         {Shown(129)},
         FailureLog(129) + notifyFailed + Error(""),
         false},
        // The remote-access mode.
        {"OptionOk",
         true,
         false,
         0,
         true,
         {OptionOkText() + "\r\n"},
         kDiagnosing + kSucceeded + "[message]" + OptionOkText() + "\r\n",
         true},
        {"OptionUnreachable", true, false, 1, true, {Shown(153)}, FailureLog(153), true},
        {"OptionMapping", true, false, 2, true, {Shown(152)}, FailureLog(152), true},
        {"OptionDelayedLostIsUnexpected",
         true,
         false,
         3,
         true,
         {Shown(129)},
         FailureLog(129),
         false},
        {"OptionTcp443Server", true, false, 4, true, {Shown(154)}, FailureLog(154), true},
        {"OptionTcp443Alias", true, false, 5, true, {Shown(155)}, FailureLog(155), true},
        {"OptionError", true, false, 6, true, {Shown(129)}, FailureLog(129), false},
    };
}

class Step : public ::testing::TestWithParam<StepCase> {};

TEST_P(Step, ShowsLogsAndReturns) {
    const StepCase& c = GetParam();
    RecorderSink view;
    TempLog log;
    Fakes fakes;
    fakes.outcome = c.outcome;
    fakes.reportAccepted = c.reportAccepted;

    const RemoteAccessReport report = c.option
                                          ? DiagnoseRemoteAccessOption(view, fakes.Steps())
                                          : DiagnoseRemoteAccess(view, c.notify, fakes.Steps());
    EXPECT_EQ(report.verdict != RemoteAccessVerdict::kError, c.result);
    EXPECT_EQ(view.lines(), c.shown);
    // The empty replacement removes the timestamps, leaving bytes that can be compared whole, line
    // breaks included.
    EXPECT_EQ(MarkTimestamps(log.bytes(), ""), c.log);
    EXPECT_EQ(fakes.runs, c.option ? 0 : 1);
    EXPECT_EQ(fakes.optionRuns, c.option ? 1 : 0);
    // One report, of the plan's outcome, only when asked for.
    EXPECT_EQ(fakes.reported, c.notify ? std::vector<int>{c.outcome} : std::vector<int>{});
    EXPECT_TRUE(view.completions().empty());  // the engine's business
}

INSTANTIATE_TEST_SUITE_P(Cases, Step, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<StepCase>& info) {
                             return std::string(info.param.name);
                         });

// The verdict without the showing: outcomes 1 to 3 give codes 11 to 13, while 4, 6 and the unknown
// -3 give -1 with kError. Pairs of rows that differ only in accepted show that a refused report
// changes neither code nor verdict.
TEST(CheckRemoteAccess, VerdictAndWebOrderReport) {
    using V = RemoteAccessVerdict;
    struct Case {
        int outcome;
        bool notify;
        bool accepted;
        int code;
        V verdict;
    } cases[] = {
        {0, false, true, 0, V::kAvailable},      {1, false, true, 11, V::kBlocked},
        {2, false, true, 12, V::kMappingVaries}, {3, false, true, 13, V::kDelayedAnswerLost},
        {4, false, true, -1, V::kError},         {6, false, true, -1, V::kError},
        {0, true, true, 0, V::kAvailable},       {0, true, false, 0, V::kAvailable},
        {1, true, true, 11, V::kBlocked},        {1, true, false, 11, V::kBlocked},
        {6, true, true, -1, V::kError},          {6, true, false, -1, V::kError},
        {-3, true, true, -1, V::kError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.outcome << " notify " << c.notify);
        TempLog log;
        Fakes fakes;
        fakes.outcome = c.outcome;
        fakes.reportAccepted = c.accepted;
        const RemoteAccessReport report = CheckRemoteAccess(RunLog(), c.notify, fakes.Steps());
        EXPECT_EQ(report.outcome, c.outcome);
        EXPECT_EQ(report.code, c.code);
        EXPECT_EQ(report.verdict, c.verdict);
        EXPECT_EQ(report.detail, c.outcome == 0 ? "" : kPlanDetail);
        EXPECT_EQ(report.localNetwork, "");  // only the remote-access mode's
        // ASSERT, as the lines below dereference webOrder; a failure ends the whole test, not just
        // this row.
        ASSERT_EQ(report.webOrder.has_value(), c.notify);
        if (c.notify) {
            EXPECT_EQ(report.webOrder->accepted, c.accepted);
            // Here the report's detail is kept even when the plan failed too, as in the refused
            // row for outcome 1, whereas the step's log gets an empty error entry in that case.
            EXPECT_EQ(report.webOrder->errorText, c.accepted ? "" : kReportDetail);
        }
        EXPECT_TRUE(log.entries().empty());  // showing and logging are the caller's
    }
}

TEST(CheckRemoteAccessOption, Verdicts) {
    using V = RemoteAccessVerdict;
    // Indexed by outcome, so both arrays need as many items as the loop has turns. Outcomes 4 and
    // 5 share kBlocked with 1 and are told apart only by codes 14 and 15; 3, which has a verdict
    // of its own in the basic check, is an error here, as is the unknown 7.
    const int codes[] = {0, 11, 12, -1, 14, 15, -1, -1};
    const V verdicts[] = {V::kAvailable, V::kBlocked, V::kMappingVaries, V::kError,
                          V::kBlocked,   V::kBlocked, V::kError,         V::kError};
    for (int outcome = 0; outcome < 8; ++outcome) {
        SCOPED_TRACE(outcome);
        Fakes fakes;
        fakes.outcome = outcome;
        const RemoteAccessReport report = CheckRemoteAccessOption(RunLog(), fakes.Steps());
        EXPECT_EQ(report.code, codes[outcome]);
        EXPECT_EQ(report.verdict, verdicts[outcome]);
        EXPECT_EQ(report.detail, outcome == 0 ? "" : kPlanDetail);
        // The local network is read only for a test that passed.
        EXPECT_EQ(report.localNetwork, outcome == 0 ? kNetwork : "");
        EXPECT_FALSE(report.webOrder);
        EXPECT_TRUE(fakes.reported.empty());
    }
}

// A message carrying the system's text ends with its line break: the entry
// gets no second one.
TEST(ErrorDetailLine, SystemTextEndsTheLine) {
    RecorderSink view;
    TempLog log;
    Fakes fakes;
    fakes.outcome = kRemoteAccessUnreachable;
    // Only run is replaced below; putResult still comes from fakes and accepts by default, hence
    // the notifying entry at the end of the log.
    RasDiagnoseSteps steps = fakes.Steps();
    steps.run = [](DiagnosisEvents&) {
        RasPlanResult result;
        result.outcome = kRemoteAccessUnreachable;
        result.lastFailure =
            MakeFailure(FailureSite{"aaa_client", 5}, FailureKind::kNetwork, "AaaClientRecv",
                        "SockStreamReaderRead failed: recv failed", ECONNREFUSED);
        return result;
    };
    EXPECT_EQ(DiagnoseRemoteAccess(view, true, steps).verdict, RemoteAccessVerdict::kBlocked);
    // The detail is written out instead of passed through Error, which would add the second line
    // break this test rules out; the next entry follows FormatSystemMessage directly.
    EXPECT_EQ(MarkTimestamps(log.bytes(), ""),
              kDiagnosing + kFailed + Message(146) +
                  "[error]0x02: AaaClientRecv at aaa_client line 5: SockStreamReaderRead failed: "
                  "recv failed :" +
                  FormatSystemMessage(ECONNREFUSED) + Info("Notifying web order succeeded."));
}

// The remote-access mode's verdict ends with the network, then the closing
// parenthesis of the text.
TEST(OptionVerdict, EndsWithTheNetwork) {
    RecorderSink view;
    TempLog log;
    Fakes fakes;
    RasDiagnoseSteps steps = fakes.Steps();
    steps.localNetwork = [](const std::string&) { return std::string("10.0.0.0 /08"); };
    EXPECT_EQ(DiagnoseRemoteAccessOption(view, steps).verdict, RemoteAccessVerdict::kAvailable);
    ASSERT_EQ(view.lines().size(), 1u);
    EXPECT_TRUE(view.lines()[0].ends_with("10.0.0.0 /08)\r\n")) << view.lines()[0];
}

// Builds a table row from dotted text; inet_pton stores both parts in network byte order. Its
// result is not looked at, so pass valid addresses: a malformed one leaves the field zero.
LocalAddressRow Row(const char* address, const char* mask) {
    LocalAddressRow row{};
    inet_pton(AF_INET, address, &row.address);
    inet_pton(AF_INET, mask, &row.mask);
    return row;
}

TEST(LocalNetwork, ChoosesTheRowOfTheTestConnection) {
    // The last row has a /32 mask, which keeps the address whole, so the fallback can't be
    // mistaken for another row's network.
    const std::vector<LocalAddressRow> rows = {
        Row("127.0.0.1", "255.0.0.0"),           Row("192.168.1.37", "255.255.255.0"),
        Row("10.1.2.200", "255.255.255.128"),    Row("172.16.5.4", "255.255.0.0"),
        Row("198.51.100.20", "255.255.255.255"),
    };
    struct Case {
        const char* local;
        const char* text;
    } cases[] = {
        {"192.168.1.37", "192.168.1.0 /24"},
        {"10.1.2.200", "10.1.2.128 /25"},
        {"127.0.0.1", "127.0.0.0 /08"},
        {"172.16.5.4", "172.16.0.0 /16"},
        {"198.51.100.20", "198.51.100.20 /32"},
        {"192.168.1.3", "198.51.100.20 /32"},  // no row matches: the last one
        {"", "198.51.100.20 /32"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LocalNetworkText(rows, c.local), c.text) << c.local;
    }
    // The first matching row counts.
    EXPECT_EQ(LocalNetworkText({Row("10.9.9.9", "255.0.0.0"), Row("10.9.9.9", "255.255.0.0")},
                               "10.9.9.9"),
              "10.0.0.0 /08");
    // The only row is also the last, so it serves an unmatched address; a zero mask clears each
    // bit and counts as /00.
    EXPECT_EQ(LocalNetworkText({Row("10.9.9.9", "0.0.0.0")}, "1.2.3.4"), "0.0.0.0 /00");
    // With no rows there is no last one to fall back on, so the unknown text is returned.
    EXPECT_EQ(LocalNetworkText({}, "10.9.9.9"), RAS_NETWORK_UNKNOWN);
}

}  // namespace
