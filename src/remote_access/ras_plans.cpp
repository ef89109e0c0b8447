#include "remote_access/ras_plans.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "platform/endpoints.h"

namespace {

// Basic plan: server, two through the alias, the UDP ports, the delayed
// one; the remote-access mode's ends with two TCP exchanges instead.
constexpr int kPlanExchanges = 3 + static_cast<int>(std::size(kRemoteAccessUdpPorts));
constexpr int kBasicPlanExchanges = kPlanExchanges + 1;
constexpr int kOptionPlanExchanges = kPlanExchanges + 2;

// RunTestExchange tries each exchange twice.
constexpr int kAttemptsPerServer = 2;

// One run of a plan: its servers, its time-outs and how far it got, which
// the run's sink is told as each exchange (and each attempt) starts.
class Plan {
public:
    Plan(const char* primary, const char* secondary, const ExchangeTimeouts& timeouts, int total,
         DiagnosisEvents& events)
        : primary_(primary),
          secondary_(secondary),
          timeouts_(timeouts),
          total_(total),
          events_(events) {}

    // Finds the server that answers on UDP 6654 and checks that two
    // exchanges through its alias from one local port report the same port.
    int CheckServer() {
        RasTestResult first;
        server_ = primary_;
        if (!Exchange(primary_, kRemoteAccessTestPort, 0, false, true, first)) {
            server_ = secondary_;
            // The other server stands in for the same step of the plan.
            if (!Exchange(secondary_, kRemoteAccessTestPort, 0, false, true, first, true)) {
                return FailureOutcome(kRemoteAccessUnreachable);
            }
        }
        alias_ = first.alias;
        // Two exchanges through the alias from the port the first one used:
        // a network that maps that port differently each time shows it here.
        // Every failure counts as a mapping failure.
        RasTestResult second;
        RasTestResult third;
        if (!Exchange(alias_.c_str(), kRemoteAccessTestPort, first.localPort, false, true,
                      second) ||
            !Exchange(alias_.c_str(), kRemoteAccessTestPort, first.localPort, false, true, third)) {
            return kRemoteAccessMappingVaries;
        }
        return second.port == third.port ? kRemoteAccessPassed : kRemoteAccessMappingVaries;
    }

    // The outcome of a failed exchange: `networkOutcome` when the network
    // was in the way (the peer could not be reached or did not answer in
    // time), kRemoteAccessError for anything else.
    int FailureOutcome(int networkOutcome) const {
        const Status& last = trail_.last();
        const bool network =
            last && (last->kind == FailureKind::kNetwork || last->kind == FailureKind::kTimeout);
        return network ? networkOutcome : kRemoteAccessError;
    }

    RasPlanResult Result(int outcome) const {
        return {outcome, trail_.last(), localAddress_, lastTarget_};
    }

    // One exchange with the server on each port of kRemoteAccessUdpPorts.
    int CheckUdpPorts() {
        for (int port : kRemoteAccessUdpPorts) {
            RasTestResult result;
            if (!Exchange(server_, port, 0, false, true, result)) {
                return FailureOutcome(kRemoteAccessUnreachable);
            }
        }
        return kRemoteAccessPassed;
    }

    // One exchange with the server on 6654 whose answer the server holds back.
    int CheckDelay() {
        RasTestResult result;
        if (!Exchange(server_, kRemoteAccessTestPort, 0, true, true, result)) {
            return FailureOutcome(kRemoteAccessDelayedLost);
        }
        return kRemoteAccessPassed;
    }

    // TCP exchanges on 443: with the alias when there is one, then with the
    // server.
    int CheckTcp443() {
        RasTestResult result;
        if (!alias_.empty()) {
            if (!Exchange(alias_.c_str(), kRemoteAccessTcpPort, 0, false, false, result)) {
                return FailureOutcome(kRemoteAccessTcp443Alias);
            }
        } else {
            ++done_;  // no alias to try: the step is skipped, not lost
        }
        if (!Exchange(server_, kRemoteAccessTcpPort, 0, false, false, result)) {
            return FailureOutcome(kRemoteAccessTcp443Server);
        }
        return kRemoteAccessPassed;
    }

private:
    // True when the exchange passed; a failure joins the plan's trail.
    bool Exchange(const char* host, int port, int localPort, bool delay, bool udp,
                  RasTestResult& result, bool standIn = false) {
        if (!standIn) {
            ++done_;
            attempt_ = 0;
        }
        result = RasTestResult{};
        lastTarget_ = DiagnosisTarget{udp ? "udp" : "tcp", host, port};
        // The first exchange may go on with the secondary server, twice
        // again.
        const int attempts = done_ == 1 ? 2 * kAttemptsPerServer : kAttemptsPerServer;
        const bool failed =
            RunTestExchange(host, port, localPort, delay, result, udp, timeouts_, trail_,
                            [this, delay, attempts](Milliseconds wait) {
                                // A countdown shows whole seconds.
                                const auto seconds = std::chrono::ceil<std::chrono::seconds>(wait);
                                ++attempt_;
                                events_.ExchangeStarted(ExchangeProgress{
                                    .n = done_,
                                    .total = total_,
                                    .delayed = delay,
                                    .waitSeconds = static_cast<int>(seconds.count()),
                                    .attempt = attempt_,
                                    .attempts = std::max(attempt_, attempts),
                                });
                            })
                .has_value();
        if (!result.localAddress.empty()) {
            localAddress_ = result.localAddress;
        }
        return !failed;
    }

    const char* primary_;
    const char* secondary_;
    ExchangeTimeouts timeouts_;
    int total_;
    FailureTrail trail_;  // the plan's failures
    DiagnosisEvents& events_;
    int done_ = 0;                               // exchanges of the plan begun, counted from 1
    int attempt_ = 0;                            // attempts of the exchange begun, counted from 1
    const char* server_ = nullptr;               // the server that answered
    std::string alias_;                          // its alias
    std::string localAddress_;                   // see RasPlanResult
    std::optional<DiagnosisTarget> lastTarget_;  // see RasPlanResult
};

}  // namespace

namespace {

// The plans share their start; the basic one ends with the delayed
// exchange, the remote-access mode's with TCP 443.
RasPlanResult RunPlan(const char* primary, const char* secondary, const ExchangeTimeouts& timeouts,
                      DiagnosisEvents& events, bool option) {
    Plan plan(primary, secondary, timeouts, option ? kOptionPlanExchanges : kBasicPlanExchanges,
              events);
    int outcome = plan.CheckServer();
    if (outcome == kRemoteAccessPassed) {
        outcome = plan.CheckUdpPorts();
    }
    if (outcome == kRemoteAccessPassed) {
        outcome = option ? plan.CheckTcp443() : plan.CheckDelay();
    }
    return plan.Result(outcome);
}

}  // namespace

RasPlanResult RasCheckRunWith(const char* primary, const char* secondary,
                              const ExchangeTimeouts& timeouts, DiagnosisEvents& events) {
    return RunPlan(primary, secondary, timeouts, events, false);
}

RasPlanResult RasCheckRunOptionWith(const char* primary, const char* secondary,
                                    const ExchangeTimeouts& timeouts, DiagnosisEvents& events) {
    return RunPlan(primary, secondary, timeouts, events, true);
}

RasPlanResult RasCheckRun(const ExchangeTimeouts& timeouts, DiagnosisEvents& events) {
    return RasCheckRunWith(VEMO_RAS_PRIMARY, VEMO_RAS_SECONDARY, timeouts, events);
}

RasPlanResult RasCheckRunOption(const ExchangeTimeouts& timeouts, DiagnosisEvents& events) {
    return RasCheckRunOptionWith(VEMO_RAS_PRIMARY, VEMO_RAS_SECONDARY, timeouts, events);
}
