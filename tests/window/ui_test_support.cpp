/*
 * Builds diagnosis runs whose probes answer from a FakeEngine, record their calls there and can
 * block at a gate. FakeThreadProc makes a new probe table for each run, copying the installed flag
 * and name result at that moment. The callbacks instead read gates, extra lines and the option
 * result through the engine pointer when called.
 */
#include "ui_test_support.h"

#include <stdlib.h>

#include <QApplication>
#include <QDir>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "app/app_state.h"
#include "log/log_file.h"
#include "platform/resource_text.h"
#include "support/fake_probes.h"

void Gate::Open() {
    std::lock_guard<std::mutex> guard(mutex_);
    open_ = true;
    cv_.notify_all();
}

void Gate::Wait() {
    // Set before blocking, so a test polling reached() sees the worker arrive while the gate is
    // still shut.
    reached_ = true;
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate lets a wait that starts after Open() pass at once; open_ is never reset, so
    // the gate stays open for later runs.
    cv_.wait(lock, [this] { return open_; });
}

DiagnosisProbes FakeEngine::Probes() {
    FakeProbeTable table;
    table.installed = installed;
    table.name = ProbeOutcome(nameResolution);
    table.errorText = "fake failure\n";
    table.onCall = [this](const std::string& call) {
        if (call == "installed") {
            // Counted before the gate, so a held run already shows in basicRuns.
            ++basicRuns;
            if (gate) {
                gate->Wait();
            }
        }
    };
    table.diagnoseRemoteAccess = [this](DiagnosisEvents& events, bool) {
        for (const std::string& line : extraLines) {
            events.LineShown(line, std::nullopt);
        }
        events.LineShown(LoadResourceText(IDS_RAS_OK), IDS_RAS_OK);
        return FakeRemoteAccessReport(RemoteAccessVerdict::kAvailable);
    };
    table.diagnoseRemoteAccessOption = [this](DiagnosisEvents& events) {
        ++optionRuns;
        modeSeenByOption = runMode.load();
        if (optionGate) {
            optionGate->Wait();
        }
        events.LineShown(LoadResourceText(IDS_RAS_OPTION_MAPPING), IDS_RAS_OPTION_MAPPING);
        if (beforeOptionEnd) {
            beforeOptionEnd();
        }
        RemoteAccessReport report;
        report.verdict =
            optionResult ? RemoteAccessVerdict::kMappingVaries : RemoteAccessVerdict::kError;
        return report;
    };
    return FakeProbes(std::move(table));
}

DiagnosisRun FakeThreadProc(FakeEngine& engine) {
    return [&engine](DiagnosisEvents& events, bool remoteAccessMode) {
        engine.runMode = remoteAccessMode;
        // The fakes never connect anywhere.
        RunDiagnosis(events, engine.Probes(), remoteAccessMode);
    };
}

QString ScreenshotPath(const QString& name) {
    QString dir = qEnvironmentVariable("VEMO_SCREENSHOT_DIR", ".");
    QDir().mkpath(dir);
    return dir + "/" + name;
}
