// Fixtures of the window tests: fake probes that a test can hold in the
// middle of a run.
#pragma once

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/production_run.h"
#include "diagnosis/diagnosis_run.h"

// A gate a worker waits at until the test opens it.
class Gate {
public:
    void Open();
    void Wait();
    bool reached() const { return reached_; }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
    std::atomic<bool> reached_{false};
};

// What the fake probes (support/fake_probes.h) answer and what they saw.
struct FakeEngine {
    bool installed = false;
    int nameResolution = 0;               // -1: a result no verdict is made of, the run terminates
    std::vector<std::string> extraLines;  // written by the remote-access part
    std::shared_ptr<Gate> gate;           // the installed-service check waits here
    std::shared_ptr<Gate> optionGate;     // the remote-access-mode part waits here
    bool optionResult = true;             // false: the remote-access-mode part reaches no verdict
    std::function<void()> beforeOptionEnd;

    std::atomic<int> basicRuns{0};
    std::atomic<int> optionRuns{0};
    std::atomic<bool> modeSeenByOption{false};
    std::atomic<bool> runMode{false};  // the mode of the last run

    DiagnosisProbes Probes();
};

// The thread procedure of a view for `engine` (which must outlive the run).
DiagnosisRun FakeThreadProc(FakeEngine& engine);

// Where screenshots go (VEMO_SCREENSHOT_DIR, else the working directory).
QString ScreenshotPath(const QString& name);
