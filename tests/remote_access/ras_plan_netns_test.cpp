// The test plans against scripted test servers on their fixed ports. The
// cases run in a network namespace of their own (netns-run), so the fixed
// and privileged ports are free and nothing leaves the machine; each case's
// servers are gone, their ports free again, when the next one starts.
#include <gtest/gtest.h>

#include <array>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "events/diagnosis_events.h"
#include "platform/endpoints.h"
#include "platform/failure_text.h"
#include "remote_access/aaa_client.h"
#include "remote_access/failure_trail.h"
#include "remote_access/ras_diagnose.h"
#include "remote_access/ras_plans.h"
#include "support/netns_env.h"
#include "support/ras_plan_servers.h"
#include "support/timing.h"

using namespace std::chrono_literals;

namespace {

constexpr char kPrimary[] = "127.0.0.11";
constexpr char kSecondary[] = "127.0.0.12";
constexpr char kAlias[] = "127.0.0.13";
constexpr char kSecondaryAlias[] = "127.0.0.14";
// Addresses of the namespace's loopback on which nothing listens: a
// datagram to them is refused at once.
constexpr char kNobody1[] = "127.0.0.21";
constexpr char kNobody2[] = "127.0.0.22";

constexpr char kRequest[] = "TEST tester 2\r\n\r\n";
constexpr char kDelayedRequest[] = "TEST tester 2\r\nDelay: on\r\n\r\n";

// A primary and a secondary test server, each with its alias, all
// answering.
struct Servers {
    RasPlanServers primary{kPrimary, kAlias};
    RasPlanServers secondary{kSecondary, kSecondaryAlias};
};

// What the plan's last failure should show after a failed plan: its code,
// location and the start of its message.
struct ExpectedFailure {
    int code;
    std::string operation;
    std::string module;
    std::string messagePrefix;
};

::testing::AssertionResult RecordStartsWith(const Status& made, const ExpectedFailure& want) {
    if (!made) {
        return ::testing::AssertionFailure() << "no failure";
    }
    const std::regex location(want.operation + " at " + want.module + " line \\d+");
    if (static_cast<int>(made->kind) != want.code ||
        !std::regex_match(FailureLocation(*made), location) ||
        FailureMessage(*made).rfind(want.messagePrefix, 0) != 0) {
        return ::testing::AssertionFailure() << "record \"" << FailureDetailLine(made) << "\"";
    }
    return ::testing::AssertionSuccess();
}

std::vector<std::string> Requests(ScriptedPeer& peer) {
    std::vector<std::string> out;
    for (const PeerExchange& exchange : peer.exchanges()) {
        out.push_back(exchange.request);
    }
    return out;
}

using Strings = std::vector<std::string>;

// Answers the normal request, and the delayed one as `delayed` says.
ScriptedPeer::Responder DelayedAnsweredBy(ScriptedPeer::Responder delayed) {
    ScriptedPeer::Responder normal = RasAnswering(kAlias);
    return [normal, delayed](const PeerExchange& exchange) {
        return exchange.request.find("Delay") != std::string::npos ? delayed(exchange)
                                                                   : normal(exchange);
    };
}

// Reports the ports of `ports` in turn.
ScriptedPeer::Responder ReportingPorts(std::vector<std::string> ports) {
    auto next = std::make_shared<std::atomic<size_t>>(0);
    return [ports, next](const PeerExchange&) {
        const std::string& port = ports[std::min(next->fetch_add(1), ports.size() - 1)];
        return PeerScript{PeerSend(AnswerText(200, "OK", {{"Alias", kAlias}, {"Port", port}}))};
    };
}

// The local address the plan under test reported, for its case's check.
std::string g_planLocalAddress;

struct PlanCase {
    const char* name;
    bool option;  // the remote-access mode's plan
    std::function<void(Servers&)> arrange;
    int outcome;
    ExpectedFailure failure;  // unused when the plan passes
    std::function<void(Servers&)> check;
    const char* primary = kPrimary;
    const char* secondary = kSecondary;
};

// Every case's time-outs: a silent server costs a case half a second, not
// the program's ten (or sixty for the delayed exchange).
constexpr ExchangeTimeouts kShortTimeouts{250ms, 400ms};

const PlanCase kCases[] = {
    {"BasicPasses",
     false,
     [](Servers&) {},
     kRemoteAccessPassed,
     {},
     [](Servers& s) {
         // One exchange with the server, two through the alias from the
         // first one's port, one per list port, then the delayed one.
         const std::vector<PeerExchange> first = s.primary.udp(kRemoteAccessTestPort).exchanges();
         ASSERT_EQ(first.size(), 2u);
         EXPECT_EQ(first[0].request, kRequest);
         EXPECT_EQ(first[1].request, kDelayedRequest);
         const std::vector<PeerExchange> alias = s.primary.aliasUdp().exchanges();
         ASSERT_EQ(alias.size(), 2u);
         EXPECT_EQ(alias[0].clientPort, first[0].clientPort);
         EXPECT_EQ(alias[1].clientPort, first[0].clientPort);
         for (int port : kRemoteAccessUdpPorts) {
             EXPECT_EQ(Requests(s.primary.udp(port)), Strings{kRequest}) << port;
         }
         EXPECT_EQ(s.primary.totalExchanges(), 10u);
         EXPECT_EQ(s.secondary.totalExchanges(), 0u);
         // The delayed exchange was the last one opened on a port of its own.
         EXPECT_EQ(g_planLocalAddress, first[1].clientAddress);
     }},
    {"PrimarySilentSecondaryAnswers",
     false,
     [](Servers& s) { s.primary.udp(kRemoteAccessTestPort).SetResponder(RasSilent()); },
     kRemoteAccessPassed,
     {},
     [](Servers& s) {
         EXPECT_EQ(s.primary.udp(kRemoteAccessTestPort).exchanges().size(), 2u);  // two attempts
         EXPECT_EQ(s.primary.totalExchanges(), 2u);
         EXPECT_EQ(s.secondary.udp(kRemoteAccessTestPort).exchanges().size(), 2u);
         EXPECT_EQ(s.secondary.aliasUdp().exchanges().size(), 2u);
         EXPECT_EQ(s.secondary.totalExchanges(), 10u);
     }},
    {"BothServersSilent",
     false,
     [](Servers& s) {
         s.primary.udp(kRemoteAccessTestPort).SetResponder(RasSilent());
         s.secondary.udp(kRemoteAccessTestPort).SetResponder(RasSilent());
     },
     kRemoteAccessUnreachable,
     {2, "AaaClientRecv", "aaa_client", "SockStreamReaderRead timeout: "},
     [](Servers& s) {
         // No alias, port-list or delayed exchange.
         EXPECT_EQ(s.primary.totalExchanges(), 2u);
         EXPECT_EQ(s.secondary.totalExchanges(), 2u);
     }},
    {"NoServerListening",
     false,
     [](Servers&) {},
     kRemoteAccessUnreachable,
     {2, "AaaClientRecv", "aaa_client", "SockStreamReaderRead failed: recv failed"},
     [](Servers& s) {
         EXPECT_EQ(s.primary.totalExchanges(), 0u);
         EXPECT_EQ(s.secondary.totalExchanges(), 0u);
     },
     kNobody1,
     kNobody2},
    {"BothServersAnswerWithAnError",
     false,
     [](Servers& s) {
         s.primary.udp(kRemoteAccessTestPort).SetResponder(RasAnsweringStatus(503, "Busy", kAlias));
         s.secondary.udp(kRemoteAccessTestPort)
             .SetResponder(RasAnsweringStatus(500, "Server %s %n Error", kAlias));
     },
     kRemoteAccessError,
     {1, "_AaaTestRun", "rascheck", "Server %s %n Error"},
     [](Servers& s) {
         // Not retried: one exchange each.
         EXPECT_EQ(s.primary.totalExchanges(), 1u);
         EXPECT_EQ(s.secondary.totalExchanges(), 1u);
     }},
    {"AliasReportsAnotherPort",
     false,
     [](Servers& s) {
         s.primary.aliasUdp().SetResponder(ReportingPorts({"40001", "40002"}));
     },
     kRemoteAccessMappingVaries,
     {},
     [](Servers& s) {
         EXPECT_EQ(s.primary.aliasUdp().exchanges().size(), 2u);
         EXPECT_EQ(s.primary.totalExchanges(), 3u);  // and no port-list exchange
     }},
    {"AliasPortsOutOfRangeDiffer",
     false,
     // 70000 is not folded into 16 bits: it differs from 4464.
     [](Servers& s) {
         s.primary.aliasUdp().SetResponder(ReportingPorts({"70000", "4464"}));
     },
     kRemoteAccessMappingVaries,
     {},
     [](Servers& s) { EXPECT_EQ(s.primary.totalExchanges(), 3u); }},
    {"AliasPortsAsTextCompareAsZero",
     false,
     // Text reads as 0 both times: the same number.
     [](Servers& s) {
         s.primary.aliasUdp().SetResponder(ReportingPorts({"high", "low"}));
     },
     kRemoteAccessPassed,
     {},
     [](Servers& s) { EXPECT_EQ(s.primary.totalExchanges(), 10u); }},
    {"AliasPortsEqualOutOfRange",
     false,
     [](Servers& s) {
         s.primary.aliasUdp().SetResponder(ReportingPorts({"99999", "99999"}));
     },
     kRemoteAccessPassed,
     {},
     [](Servers&) {}},
    {"AliasAnswerWithoutPort",
     false,
     [](Servers& s) {
         s.primary.aliasUdp().SetResponder(RasAnsweringWith({{"Alias", kAlias}}));
     },
     kRemoteAccessMappingVaries,
     {1, "AaaResponseGetOption", "aaa_client", "Port is not found"},
     [](Servers& s) { EXPECT_EQ(s.primary.aliasUdp().exchanges().size(), 1u); }},
    {"AliasAnswerWithEmptyPort",
     false,
     [](Servers& s) {
         s.primary.aliasUdp().SetResponder(RasAnsweringWith({{"Alias", kAlias}, {"Port", " \t"}}));
     },
     kRemoteAccessMappingVaries,
     {1, "AaaResponseGetOption", "aaa_client", "empty line"},
     [](Servers&) {}},
    {"AliasSilent",
     false,
     [](Servers& s) { s.primary.aliasUdp().SetResponder(RasSilent()); },
     kRemoteAccessMappingVaries,
     {2, "AaaClientRecv", "aaa_client", "SockStreamReaderRead timeout"},
     [](Servers& s) { EXPECT_EQ(s.primary.totalExchanges(), 3u); }},
    {"ServersAnswerWithoutPort",
     false,
     [](Servers& s) {
         s.primary.udp(kRemoteAccessTestPort).SetResponder(RasAnsweringWith({{"Alias", kAlias}}));
         s.secondary.udp(kRemoteAccessTestPort).SetResponder(RasAnsweringWith({{"Alias", kAlias}}));
     },
     kRemoteAccessError,
     {1, "AaaResponseGetOption", "aaa_client", "Port is not found"},
     [](Servers& s) {
         EXPECT_EQ(s.primary.totalExchanges(), 1u);
         EXPECT_EQ(s.secondary.totalExchanges(), 1u);
     }},
    {"PortListStopsAtFirstSilentPort",
     false,
     [](Servers& s) { s.primary.udp(8654).SetResponder(RasSilent()); },
     kRemoteAccessUnreachable,
     {2, "AaaClientRecv", "aaa_client", "SockStreamReaderRead timeout"},
     [](Servers& s) {
         EXPECT_EQ(s.primary.udp(3654).exchanges().size(), 1u);
         EXPECT_EQ(s.primary.udp(5654).exchanges().size(), 1u);
         EXPECT_EQ(s.primary.udp(8654).exchanges().size(), 2u);
         for (int later : {16654, 36654, 56654}) {
             EXPECT_TRUE(s.primary.udp(later).exchanges().empty()) << later;
         }
         EXPECT_EQ(s.primary.udp(kRemoteAccessTestPort).exchanges().size(), 1u);  // no delayed one
     }},
    {"PortListPortAnswersLikeAWebServer",
     false,
     [](Servers& s) {
         s.primary.udp(36654).SetResponder([](const PeerExchange&) {
             return PeerScript{PeerSend("HTTP/1.1 200 OK\r\nPort: 1\r\n\r\n")};
         });
     },
     kRemoteAccessError,
     {1, "_AaaTestRun", "rascheck", "200 OK"},
     [](Servers& s) {
         EXPECT_EQ(s.primary.udp(36654).exchanges().size(), 1u);
         EXPECT_TRUE(s.primary.udp(56654).exchanges().empty());
     }},
    {"PortListPortWithoutPortOption",
     false,
     [](Servers& s) {
         s.primary.udp(56654).SetResponder(RasAnsweringWith({{"Alias", kAlias}, {"Prt", "1"}}));
     },
     kRemoteAccessError,
     {1, "AaaResponseGetOption", "aaa_client", "Port is not found"},
     [](Servers&) {}},
    {"DelayedAnswerLost",
     false,
     [](Servers& s) {
         s.primary.udp(kRemoteAccessTestPort).SetResponder(DelayedAnsweredBy(RasSilent()));
     },
     kRemoteAccessDelayedLost,
     {2, "AaaClientRecv", "aaa_client", "SockStreamReaderRead timeout"},
     [](Servers& s) {
         EXPECT_EQ(Requests(s.primary.udp(kRemoteAccessTestPort)),
                   (Strings{kRequest, kDelayedRequest, kDelayedRequest}));
     }},
    {"DelayedAnswerRefused",
     false,
     [](Servers& s) {
         s.primary.udp(kRemoteAccessTestPort)
             .SetResponder(DelayedAnsweredBy(RasAnsweringStatus(403, "No delay", kAlias)));
     },
     kRemoteAccessError,
     {1, "_AaaTestRun", "rascheck", "No delay"},
     [](Servers&) {}},
    // A failure carries the system error of the one before it, and a
    // time-out quotes it: the plan hands its last failure on.
    {"RefusedPrimaryCarriedIntoTheSecondarysFailure",
     false,
     [](Servers& s) {
         s.secondary.udp(kRemoteAccessTestPort).SetResponder(RasAnsweringWith({{"Alias", kAlias}}));
     },
     kRemoteAccessError,
     {1, "AaaResponseGetOption", "aaa_client", "Port is not found :Connection refused\r\n"},
     [](Servers& s) { EXPECT_EQ(s.secondary.totalExchanges(), 1u); },
     kNobody1,
     kSecondary},
    {"SilentSecondaryQuotesTheRefusedPrimary",
     false,
     [](Servers& s) { s.secondary.udp(kRemoteAccessTestPort).SetResponder(RasSilent()); },
     kRemoteAccessUnreachable,
     {2, "AaaClientRecv", "aaa_client",
      "SockStreamReaderRead timeout: SockStreamReaderRead timeout: SockStreamReaderRead failed: "
      "recv failed :Connection refused\r\n :Connection refused\r\n :Connection refused\r\n"
      " :Connection refused\r\n"},
     [](Servers& s) { EXPECT_EQ(s.secondary.totalExchanges(), 2u); },
     kNobody1,
     kSecondary},
    {"OptionPasses",
     true,
     [](Servers&) {},
     kRemoteAccessPassed,
     {},
     [](Servers& s) {
         EXPECT_EQ(Requests(s.primary.udp(kRemoteAccessTestPort)),
                   Strings{kRequest});  // no delayed one
         EXPECT_EQ(Requests(s.primary.aliasTcp()), Strings{kRequest});
         const std::vector<PeerExchange> server = s.primary.tcp().exchanges();
         ASSERT_EQ(server.size(), 1u);
         EXPECT_EQ(server[0].request, kRequest);
         EXPECT_EQ(s.primary.totalExchanges(), 11u);
         // The last connection of its own: TCP 443 to the server.
         EXPECT_EQ(g_planLocalAddress, server[0].clientAddress);
     }},
    {"OptionSecondaryAnswers",
     true,
     [](Servers& s) { s.primary.udp(kRemoteAccessTestPort).SetResponder(RasSilent()); },
     kRemoteAccessPassed,
     {},
     [](Servers& s) {
         // The alias of the server that answered.
         EXPECT_EQ(s.secondary.aliasTcp().exchanges().size(), 1u);
         EXPECT_EQ(s.secondary.tcp().exchanges().size(), 1u);
         EXPECT_TRUE(s.primary.aliasTcp().exchanges().empty());
     }},
    {"OptionAliasTcpRefused",
     true,
     [](Servers& s) { s.primary.CloseAliasTcp(); },
     kRemoteAccessTcp443Alias,
     {2, "AaaClientConnect", "aaa_client", "connect failed"},
     [](Servers& s) { EXPECT_TRUE(s.primary.tcp().exchanges().empty()); }},
    {"OptionAliasTcpAnswersWrongly",
     true,
     [](Servers& s) { s.primary.aliasTcp().SetResponder(RasAnsweringStatus(404, "Gone", kAlias)); },
     kRemoteAccessError,
     {1, "_AaaTestRun", "rascheck", "Gone"},
     [](Servers& s) { EXPECT_TRUE(s.primary.tcp().exchanges().empty()); }},
    {"OptionAliasTcpClosesSilently",
     true,
     // Closed after the request with no answer: a network reason.
     [](Servers& s) { s.primary.aliasTcp().SetResponder(RasSilent()); },
     kRemoteAccessTcp443Alias,
     {2, "AaaClientRecv", "aaa_client", "SockStreamReaderRead timeout"},
     [](Servers& s) { EXPECT_EQ(s.primary.aliasTcp().exchanges().size(), 2u); }},
    {"OptionServerTcpRefused",
     true,
     [](Servers& s) { s.primary.CloseTcp(); },
     kRemoteAccessTcp443Server,
     {2, "AaaClientConnect", "aaa_client", "connect failed"},
     [](Servers& s) { EXPECT_EQ(s.primary.aliasTcp().exchanges().size(), 1u); }},
    {"OptionServerTcpWithoutPort",
     true,
     [](Servers& s) {
         s.primary.tcp().SetResponder(RasAnsweringWith({{"Alias", kAlias}}));
     },
     kRemoteAccessError,
     {1, "AaaResponseGetOption", "aaa_client", "Port is not found"},
     [](Servers&) {}},
    {"OptionMapping",
     true,
     [](Servers& s) {
         s.primary.aliasUdp().SetResponder(ReportingPorts({"1", "2"}));
     },
     kRemoteAccessMappingVaries,
     {},
     [](Servers& s) {
         EXPECT_TRUE(s.primary.aliasTcp().exchanges().empty());
         EXPECT_TRUE(s.primary.tcp().exchanges().empty());
     }},
    {"OptionPortListSilent",
     true,
     [](Servers& s) { s.primary.udp(3654).SetResponder(RasSilent()); },
     kRemoteAccessUnreachable,
     {2, "AaaClientRecv", "aaa_client", "SockStreamReaderRead timeout"},
     [](Servers& s) { EXPECT_TRUE(s.primary.tcp().exchanges().empty()); }},
};

class Plan : public ::testing::TestWithParam<PlanCase> {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(InPrivateNetworkNamespace(&why)) << why;
    }
};

TEST_P(Plan, Outcome) {
    const PlanCase& c = GetParam();
    Servers servers;
    c.arrange(servers);

    const RasPlanResult result = c.option
                                     ? RasCheckRunOptionWith(c.primary, c.secondary, kShortTimeouts)
                                     : RasCheckRunWith(c.primary, c.secondary, kShortTimeouts);
    EXPECT_EQ(result.outcome, c.outcome);
    if (!c.failure.operation.empty()) {
        EXPECT_TRUE(RecordStartsWith(result.lastFailure, c.failure));
    }
    g_planLocalAddress = result.localAddress;
    c.check(servers);
}

INSTANTIATE_TEST_SUITE_P(Cases, Plan, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PlanCase>& info) {
                             return std::string(info.param.name);
                         });

// The waits each exchange of a plan announces, in seconds.
class WaitRecorder : public DiagnosisEvents {
public:
    void ExchangeStarted(const ExchangeProgress& p) override {
        (p.delayed ? delayedWaits : waits).push_back(p.waitSeconds);
        attempts.push_back({p.n, p.attempt, p.attempts});
    }
    std::vector<int> waits;
    std::vector<int> delayedWaits;
    std::vector<std::array<int, 3>> attempts;  // exchange, attempt, of how many
};

// The time-outs as the waits measure them: bounded by the plan's value,
// retried once, then a time-out.
TEST(PlanTimeouts, DelayedAnswerWaitedTwiceItsOwnTime) {
    std::string why;
    ASSERT_TRUE(InPrivateNetworkNamespace(&why)) << why;
    Servers servers;
    servers.primary.udp(kRemoteAccessTestPort).SetResponder(DelayedAnsweredBy(RasSilent()));
    const auto start = Clock::now();
    EXPECT_EQ(RasCheckRunWith(kPrimary, kSecondary, {100ms, 400ms}).outcome,
              kRemoteAccessDelayedLost);
    const double waited = SecondsSince(start);
    EXPECT_GE(waited, 0.79);
    EXPECT_LT(waited, 1.5);
}

// The production steps aim the plans at the built-in servers, which the
// namespace has on its loopback, and give every exchange the run's
// time-outs: with the program's own, five seconds, thirty for the delayed
// one. (The lab's delayed-answer-lost and udp-all-dropped scenarios wait
// them out for real.)
TEST(PlanTargets, BuiltInServers) {
    std::string why;
    ASSERT_TRUE(InPrivateNetworkNamespace(&why)) << why;
    RasPlanServers primary(VEMO_RAS_PRIMARY, kAlias);
    const RasDiagnoseSteps steps = RasProductionSteps(ProductionTimeouts());
    {
        WaitRecorder recorder;
        const RasPlanResult result = steps.run(recorder);
        EXPECT_EQ(result.outcome, kRemoteAccessPassed) << FailureDetailLine(result.lastFailure);
        EXPECT_EQ(recorder.waits, std::vector<int>(9, 5));
        EXPECT_EQ(recorder.delayedWaits, std::vector<int>{30});
    }
    EXPECT_EQ(primary.totalExchanges(), 10u);
    {
        WaitRecorder recorder;
        const RasPlanResult result = steps.runOption(recorder);
        EXPECT_EQ(result.outcome, kRemoteAccessPassed) << FailureDetailLine(result.lastFailure);
        EXPECT_EQ(recorder.waits, std::vector<int>(11, 5));
        EXPECT_TRUE(recorder.delayedWaits.empty());
    }
    EXPECT_EQ(primary.tcp().exchanges().size(), 1u);
}

TEST(PlanTargets, SecondaryBuiltInServer) {
    std::string why;
    ASSERT_TRUE(InPrivateNetworkNamespace(&why)) << why;
    // Nothing on the primary: its datagrams are refused at once.
    RasPlanServers secondary(VEMO_RAS_SECONDARY, kAlias);
    WaitRecorder recorder;
    const RasPlanResult result = RasCheckRun(kShortTimeouts, recorder);
    EXPECT_EQ(result.outcome, kRemoteAccessPassed) << FailureDetailLine(result.lastFailure);
    EXPECT_EQ(secondary.totalExchanges(), 10u);
    // The secondary goes on counting the first exchange's attempts.
    ASSERT_GE(recorder.attempts.size(), 4u);
    EXPECT_EQ(recorder.attempts[0], (std::array<int, 3>{1, 1, 4}));
    EXPECT_EQ(recorder.attempts[1], (std::array<int, 3>{1, 2, 4}));
    EXPECT_EQ(recorder.attempts[2], (std::array<int, 3>{1, 3, 4}));
    EXPECT_EQ(recorder.attempts[3], (std::array<int, 3>{2, 1, 2}));
}

}  // namespace
