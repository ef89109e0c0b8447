// Console mode against scripted remote-access servers in a network
// namespace of the test's own: the exchanges the run's sink is told of, and
// the real program's remote-access run on standard output and as JSON.
#include <gtest/gtest.h>
#include <unistd.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "events/diagnosis_events.h"
#include "platform/endpoints.h"
#include "platform/resource_text.h"
#include "remote_access/ras_plans.h"
#include "support/child_process.h"
#include "support/ras_plan_servers.h"
#include "support/temp_dir.h"

namespace {

constexpr char kAlias[] = "127.0.0.13";

struct Exchange {
    int n;
    int total;
    bool delayed;
    int waitSeconds;
    int attempt = 1;
    int attempts = 2;
    bool operator==(const Exchange&) const = default;
};

class ExchangeRecorder : public DiagnosisEvents {
public:
    void ExchangeStarted(const ExchangeProgress& p) override {
        std::lock_guard lock(mutex_);
        seen.push_back({p.n, p.total, p.delayed, p.waitSeconds, p.attempt, p.attempts});
    }
    std::vector<Exchange> seen;

private:
    std::mutex mutex_;
};

std::vector<Exchange> Steps(int total, int delayedStep) {
    std::vector<Exchange> steps;
    for (int n = 1; n <= total; ++n) {
        steps.push_back({n, total, n == delayedStep, n == delayedStep ? 3 : 1, 1, n == 1 ? 4 : 2});
    }
    return steps;
}

}  // namespace

TEST(ConsoleNetns, ExchangesAreCountedThroughEachPlan) {
    RasPlanServers servers(VEMO_RAS_PRIMARY, kAlias);
    const ExchangeTimeouts timeouts{std::chrono::seconds{1}, std::chrono::seconds{3}};
    {
        ExchangeRecorder recorder;
        EXPECT_EQ(RasCheckRunWith(VEMO_RAS_PRIMARY, VEMO_RAS_SECONDARY, timeouts, recorder).outcome,
                  kRemoteAccessPassed);
        EXPECT_EQ(recorder.seen, Steps(10, 10));
    }
    {
        ExchangeRecorder recorder;
        EXPECT_EQ(
            RasCheckRunOptionWith(VEMO_RAS_PRIMARY, VEMO_RAS_SECONDARY, timeouts, recorder).outcome,
            kRemoteAccessPassed);
        EXPECT_EQ(recorder.seen, Steps(11, 0));
    }
    {
        // Both attempts with the silent primary and the secondary server
        // that stands in for it are one step of the plan, each a new wait.
        RasPlanServers secondary(VEMO_RAS_SECONDARY, "127.0.0.14");
        servers.udp(kRemoteAccessTestPort).SetResponder(RasSilent());
        ExchangeRecorder recorder;
        EXPECT_EQ(RasCheckRunWith(VEMO_RAS_PRIMARY, VEMO_RAS_SECONDARY, timeouts, recorder).outcome,
                  kRemoteAccessPassed);
        std::vector<Exchange> expected = Steps(10, 10);
        expected.insert(expected.begin(), 2, expected.front());
        // Attempts 1 and 2 with the primary, 3 with the secondary.
        for (int i = 0; i < 3; ++i) {
            expected[static_cast<size_t>(i)].attempt = i + 1;
        }
        EXPECT_EQ(recorder.seen, expected);
    }
}

// The program itself, as the lab and scripts start it.
TEST(ConsoleNetns, RealProgramRemoteAccessRun) {
    RasPlanServers servers(VEMO_RAS_PRIMARY, kAlias);
    const TempDir rootDir("vemo-console-netns");
    const std::string& root = rootDir.path();
    auto run = [&root](const std::vector<std::string>& extra, const std::string& tag) {
        std::vector<std::string> args{VEMO_PRIVATE_SHM_RUN, VEMO_BINARY, "--console",
                                      "--accept-terms", "--remote-access"};
        args.insert(args.end(), extra.begin(), extra.end());
        ChildProcess child(args,
                           ChildEnvironment().Set("TMPDIR", root).Set("PATH", "/usr/bin:/bin"),
                           {.capturePrefix = root + "/" + tag});
        EXPECT_TRUE(child.Wait(std::chrono::minutes(5)));  // the test's own time-out ends it first
        EXPECT_EQ(child.Err(), "");
        return std::pair{child.ExitCode(), child.Out()};
    };

    const auto [status, out] = run({}, "lines");
    EXPECT_EQ(status, 0);
    const std::string heading = LoadResourceText(IDS_HEADING_OPTION);
    std::string okText = LoadResourceText(IDS_RAS_OPTION_OK);
    okText = okText.substr(0, okText.find("%s"));
    for (size_t at = okText.find('\r'); at != std::string::npos; at = okText.find('\r')) {
        okText.erase(at, 1);  // the box, and so the console, shows CR LF as one line end
    }
    EXPECT_EQ(out.rfind(heading + "\n" + okText, 0), 0u) << out;

    const auto [jsonStatus, jsonOut] = run({"--json"}, "json");
    EXPECT_EQ(jsonStatus, 0);
    const nlohmann::json json = nlohmann::json::parse(jsonOut);
    EXPECT_EQ(json["mode"], "remote_access");
    EXPECT_EQ(json["outcome"], "verdict");
    ASSERT_EQ(json["lines"].size(), 2u);
    EXPECT_EQ(json["lines"][0]["id"], IDS_HEADING_OPTION);
    EXPECT_EQ(json["lines"][1]["id"], IDS_RAS_OPTION_OK);
    // The same lines as without --json.
    EXPECT_EQ(json["lines"][0]["text"].get<std::string>() + "\n" +
                  json["lines"][1]["text"].get<std::string>() + "\n",
              out);
    EXPECT_EQ(json["remote_access"],
              (nlohmann::json{{"outcome", 0}, {"verdict", 0}, {"detail", ""}}));
    EXPECT_TRUE(json["web_order"].is_null());
    EXPECT_EQ(json["log_file"], root + "/vemochecker.log");
}
