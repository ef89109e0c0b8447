/*
 * Runs the diagnosis sequence over scripted probes, so that window tests need no network.
 * FakeThreadProc makes the function a controller runs: it notes the mode, then hands the engine's
 * probes to RunDiagnosis. The probes read their answers from the FakeEngine and count their runs
 * there, and a Gate can hold one of them while the test looks at the running window. The probes
 * keep a pointer to the engine, so it must outlive every run.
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
#include "log/resource_text.h"

// path_ is built from dir_, so dir_ must be declared first in the class: members are initialised
// in declaration order.
ScopedLogFile::ScopedLogFile() : dir_("vemowindow"), path_(dir_.File("vemochecker.log")) {
    ProcessLog().SetPath(path_.c_str());
}

ScopedLogFile::~ScopedLogFile() = default;

std::string ScopedLogFile::bytes() const {
    return ReadFileBytes(path_);
}

// There is no way to close a gate again: after this, each Wait returns at once.
void Gate::Open() {
    std::lock_guard<std::mutex> guard(mutex_);
    open_ = true;
    cv_.notify_all();
}

void Gate::Wait() {
    // Set before blocking, so a test that sees it knows the worker has arrived. If Open comes
    // before the wait begins, the predicate finds open_ already true.
    reached_ = true;
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return open_; });
}

DiagnosisProbes FakeEngine::Probes() {
    // Takes any arguments, so one lambda fits three probes with different signatures; 0 is their
    // success.
    auto ok = [](auto&&...) { return 0; };
    return DiagnosisProbes{
        .checkInstalledService =
            [this] {
                // Counted before the gate, so the count already includes a run that is being held.
                ++basicRuns;
                if (gate) {
                    gate->Wait();
                }
                return installed;
            },
        .checkNameResolution =
            [this](DiagnosisEvents&, std::string& error) {
                if (nameResolution != 0) {
                    error = "fake failure\n";
                }
                return nameResolution;
            },
        .connectHttp = ok,
        .connectHttps = ok,
        .connectTcp = ok,
        .diagnoseRemoteAccess =
            [this](DiagnosisEvents& events, bool) {
                for (const std::string& line : extraLines) {
                    events.LineShown(line, std::nullopt);
                }
                events.LineShown(LoadResourceText(IDS_RAS_OK), IDS_RAS_OK);
                return true;
            },
        .diagnoseRemoteAccessOption =
            [this](DiagnosisEvents& events) {
                ++optionRuns;
                modeSeenByOption = runMode.load();
                if (optionGate) {
                    optionGate->Wait();
                }
                events.LineShown(LoadResourceText(IDS_RAS_OPTION_MAPPING), IDS_RAS_OPTION_MAPPING);
                // Runs on the worker after the last line but before the result, which lets a test
                // break something, such as the log path, just in time for the run's end.
                if (beforeOptionEnd) {
                    beforeOptionEnd();
                }
                return optionResult;
            },
    };
}

DiagnosisRun FakeThreadProc(FakeEngine& engine) {
    return [&engine](DiagnosisEvents& events, bool remoteAccessMode) {
        // Stored before the run starts, because the option probe copies it into modeSeenByOption.
        engine.runMode = remoteAccessMode;
        // A documentation address: the fakes never connect anywhere.
        RunDiagnosis(events, engine.Probes(), "192.0.2.1", remoteAccessMode);
    };
}

QString ScreenshotPath(const QString& name) {
    QString dir = qEnvironmentVariable("VEMO_SCREENSHOT_DIR", ".");
    QDir().mkpath(dir);
    return dir + "/" + name;
}
