// The window's run of a diagnosis, without widgets: owns the worker thread
// and the run's mode, subscribes to the run's events with the log file,
// and turns them into queued signals on the GUI thread, in their order.
// The worker never waits for the GUI thread: it posts and goes on.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "app/production_run.h"

class DiagnosisController : public QObject {
    Q_OBJECT

public:
    explicit DiagnosisController(QObject* parent = nullptr);
    // A run still going keeps what it needs; its later events are dropped.
    ~DiagnosisController() override;

    // What the worker runs; RunProductionDiagnosis unless replaced (tests
    // run the engine with fake probes through it).
    void SetRun(DiagnosisRun run) { run_ = std::move(run); }
    // Starts a thread running `body` and lets it end on its own; 0, or the
    // reason (an errno value) when no thread can be started.
    using ThreadStarter = std::function<uint32_t(std::function<void()> body)>;
    void SetThreadStarter(ThreadStarter starter) { threadStarter_ = std::move(starter); }

    // Starts one run in the given mode. False, with the reason in
    // startFailure(), when its thread cannot be started; nothing is
    // signalled then.
    bool Start(bool remoteAccessMode);
    // Why the last Start returned false.
    uint32_t startFailure() const { return startFailure_; }
    // True from a successful Start until the run's end is signalled.
    bool running() const { return relay_ != nullptr; }
    // The mode of the run that goes on or went last.
    bool remoteAccessMode() const { return remoteAccessMode_; }
    // What the last run that ended found; none before the first end.
    const std::optional<RunReport>& lastReport() const { return lastReport_; }

    // Worker threads of any controller whose run has not returned yet.
    static int RunningWorkers();

signals:
    // A line for the result box, ended by its LF.
    void lineShown(const QString& text);
    // "Internal Error" with this code is to be shown.
    void internalError(uint32_t code);
    void runFinished();
    void runTerminated();

private:
    class Relay;
    // Runs `event` now, or after the one being delivered when that one
    // waits in a nested event loop (a message box): the box's OK comes
    // before the next line, as the events came.
    void Deliver(std::function<void()> event);

    DiagnosisRun run_;
    ThreadStarter threadStarter_;
    bool remoteAccessMode_ = false;
    std::optional<RunReport> lastReport_;
    uint32_t startFailure_ = 0;
    std::shared_ptr<Relay> relay_;  // of the run that goes on, if any
    std::deque<std::function<void()>> backlog_;
    bool delivering_ = false;
};
