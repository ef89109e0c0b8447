// Many whole runs in one process, each on a worker thread of its own as the
// view starts them, with the production probes and remote-access part
// against scripted servers on the built-in addresses inside the test's own
// namespace. The runs take turns through passing and failing stages; after
// them the process holds no more descriptors than before, and its heap has
// not grown by anything a run of ours could leave behind.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// From the sanitizer runtime, whose allocator replaces malloc's (GCC ships
// no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include "app/log_subscriber.h"
#include "app/production_run.h"
#include "log/log_file.h"
#include "platform/endpoints.h"
#include "platform/resource_text.h"
#include "support/expected_text.h"
#include "support/netns_env.h"
#include "support/ras_plan_servers.h"
#include "support/recorders.h"
#include "support/scripted_peer.h"
#include "support/temp_log.h"
#include "support/tiny_proxy.h"
#include "support/tls_test_peer.h"

namespace {

using Peer = ScriptedTcpPeer;
using Lines = std::vector<std::string>;

constexpr int kWarmUpRuns = 10;
constexpr int kRuns = 200;
// Heap that may be added over the runs without a leak. Measured as below,
// the heap after 200 runs is within a few kilobytes of where it was
// (to the byte with glibc's per-thread cache turned off,
// GLIBC_TUNABLES=glibc.malloc.tcache_count=0): the system libraries
// (resolver, TLS, HTTP client, proxy look-up) keep nothing per run once
// they are set up. A leak of 80 bytes a run is past the slack.
constexpr size_t kHeapSlack = 16 * 1024;

constexpr char kAlias[] = "127.0.0.13";
constexpr char kWebOrderAddress[] = "127.0.0.2";
constexpr char kPage[] = "HTTP/1.0 200 OK\r\n\r\n<html></html>";
constexpr char kOk[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";

size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// Keeps only what one run shows; a recorder of every message of every run
// would itself look like growth.
class RunView : public DiagnosisEvents {
public:
    void LineShown(const std::string& text, std::optional<unsigned>) override {
        std::lock_guard<std::mutex> guard(mutex_);
        lines_.push_back(ShownWithCrLf(text));
    }
    void RunEnded(const RunReport& report) override {
        std::lock_guard<std::mutex> guard(mutex_);
        completions_.push_back(report.end);
    }
    // What the run showed and how it ended; clears both for the next run.
    void Take(Lines& lines, std::vector<RunEnd>& completions) {
        std::lock_guard<std::mutex> guard(mutex_);
        lines.swap(lines_);
        completions.swap(completions_);
        lines_.clear();
        completions_.clear();
    }

private:
    std::mutex mutex_;
    Lines lines_;
    std::vector<RunEnd> completions_;
};

enum class Scenario { kAllPass, kInstalled, kHttpHeaderNeverEnds, kRemoteAccessMapping, kCount };

// The servers of one run; all of them are gone when it is destroyed.
struct RunServers {
    explicit RunServers(Scenario scenario) : ras(VEMO_RAS_PRIMARY, kAlias) {
        if (scenario == Scenario::kInstalled) {
            appliance = std::make_unique<Peer>(
                std::vector<Peer::Step>{
                    Peer::ReadRequest(),
                    Peer::Send("HTTP/1.1 200 OK\r\nX-Vemo-Box: 1\r\nContent-Length: 0\r\n\r\n"),
                    Peer::Close()},
                "127.0.0.1", 8080);
            webOrder = std::make_unique<Peer>(
                std::vector<Peer::Step>{Peer::ReadHttpRequest(), Peer::Send(kOk), Peer::Close()},
                kWebOrderAddress, 8080);
            return;  // no basic stage runs after the appliance is found
        }
        const std::string page =
            scenario == Scenario::kHttpHeaderNeverEnds ? "HTTP/1.0 200 OK\r\nServer: x" : kPage;
        web = std::make_unique<Peer>(
            std::vector<Peer::Step>{Peer::ReadRequest(), Peer::Send(page), Peer::Close()},
            VEMO_DIAG_SERVER, 80);
        if (scenario == Scenario::kHttpHeaderNeverEnds) {
            return;
        }
        secure = std::make_unique<TlsTestPeer>(
            std::vector<TlsTestPeer::Step>{TlsTestPeer::ReadRequest(), TlsTestPeer::Send(kPage),
                                           TlsTestPeer::CloseNotify(), TlsTestPeer::ReadToEnd()},
            TlsTestPeerOptions{}, VEMO_DIAG_SERVER, 443);
        for (uint16_t port : {2703, 5002}) {
            ports.push_back(std::make_unique<Peer>(std::vector<Peer::Step>{Peer::ReadToEnd()},
                                                   VEMO_DIAG_SERVER, port));
        }
        if (scenario == Scenario::kRemoteAccessMapping) {
            // The alias reports no port: the two ports cannot be compared.
            ras.aliasUdp().SetResponder(RasAnsweringWith({{"Alias", kAlias}}));
        }
    }

    RasPlanServers ras;
    std::unique_ptr<Peer> appliance;
    std::unique_ptr<Peer> webOrder;
    std::unique_ptr<Peer> web;
    std::unique_ptr<TlsTestPeer> secure;
    std::vector<std::unique_ptr<Peer>> ports;
};

class Endurance : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(InPrivateNetworkNamespace(&why)) << why;
        WriteHostsFile({std::string("192.0.2.1\t") + VEMO_HOST_CORP,
                        std::string("192.0.2.2\t") + VEMO_HOST_TAVI,
                        std::string("192.0.2.3\t") + VEMO_HOST_SEARCH,
                        std::string("127.0.0.1\t") + VEMO_BOX_HOST,
                        std::string(kWebOrderAddress) + "\t" + VEMO_WEB_ORDER_HOST});
    }

    // One run as the view starts it: the thread procedure on a new thread.
    void RunOnce(int index) {
        const auto scenario = static_cast<Scenario>(index % static_cast<int>(Scenario::kCount));
        Lines lines;
        std::vector<RunEnd> completions;
        {
            RunServers servers(scenario);
            std::thread worker([this] {
                LogSubscriber log(ProcessLog());
                DiagnosisFanOut events{&view_, &log};
                RunProductionDiagnosis(events, false);
            });
            worker.join();
            view_.Take(lines, completions);
        }
        ASSERT_EQ(completions, std::vector<RunEnd>{RunEnd::kVerdict}) << "run " << index;
        switch (scenario) {
            case Scenario::kAllPass:
                ASSERT_EQ(lines, (Lines{Line(143), Line(136), "\r\n", Line(144), Line(148)}))
                    << "run " << index;
                break;
            case Scenario::kInstalled:
                ASSERT_EQ(lines, (Lines{Line(143), Line(149), "\r\n", Line(144), Line(148)}))
                    << "run " << index;
                break;
            case Scenario::kHttpHeaderNeverEnds:
                ASSERT_GE(lines.size(), 2u) << "run " << index;
                ASSERT_EQ(Lines(lines.begin(), lines.begin() + 2), (Lines{Line(143), Line(129)}))
                    << "run " << index;
                break;
            case Scenario::kRemoteAccessMapping:
                ASSERT_EQ(lines, (Lines{Line(143), Line(136), "\r\n", Line(144), Line(145)}))
                    << "run " << index;
                break;
            case Scenario::kCount:
                break;
        }
    }

    // Runs `count` runs from `first` on a thread of their own and returns
    // when it has ended; with `descriptors` not negative, each run must
    // leave that many open. glibc keeps a cache of freed blocks per thread
    // (tcache) that mallinfo2 counts as in use: the blocks that this thread
    // frees, the worker's and the servers' among them, would slowly fill
    // the test's own thread's cache and look like a leak of up to a few
    // hundred kilobytes. A thread's cache goes back to the heap when the
    // thread ends.
    void RunSeries(int first, int count, int descriptors) {
        std::thread series([&] {
            for (int i = first; i < first + count; ++i) {
                ASSERT_NO_FATAL_FAILURE(RunOnce(i));
                if (descriptors >= 0) {
                    ASSERT_EQ(OpenDescriptorCount(), descriptors) << "after run " << i;
                }
            }
        });
        series.join();
    }

    ProxyEnvironment proxy_;  // the installed check and the report go direct
    RunView view_;
    TempLog log_;
};

TEST_F(Endurance, TwoHundredRunsLeaveNoDescriptorsAndNoLeakedBuffers) {
    // The first runs set up what lives for the whole process (the HTTP
    // client, the TLS library, the string table).
    RunSeries(0, kWarmUpRuns, -1);
    ASSERT_FALSE(HasFailure());
    const int descriptors = OpenDescriptorCount();
    const size_t heap = HeapInUse();
    RunSeries(kWarmUpRuns, kRuns, descriptors);
    ASSERT_FALSE(HasFailure());
    const size_t after = HeapInUse();
    EXPECT_LE(after, heap + kHeapSlack)
        << "heap grew by " << after - heap << " bytes in " << kRuns << " runs";
}

}  // namespace
