// The window's run of a diagnosis, without widgets: each run is a
// DiagnosisWorker on a QThread of its own, which reports to the log file
// and, through queued signals, to the controller on the GUI thread, in
// the order of the run's events.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <semaphore>

#include "app/production_run.h"
#include "events/diagnosis_events.h"

class LogFile;
class QThread;

// The run's end of the signals: it lives on the run's thread and turns the
// engine's events into signals.
class DiagnosisWorker : public QObject, public DiagnosisEvents {
    Q_OBJECT

public:
    // The run waits at each internal error until `boxAnswered` is released
    // once: the box comes before the run's next line.
    using BoxAnswered = std::counting_semaphore<>;
    DiagnosisWorker(DiagnosisRun run, bool remoteAccessMode, LogFile& log,
                    std::shared_ptr<BoxAnswered> boxAnswered);

    void LineShown(const std::string& text, std::optional<unsigned> id) override;
    void InternalError(const InternalErrorCause& cause) override;
    void RunEnded(const RunReport& report) override;

public slots:
    // The whole run, with the log file as the second subscriber.
    void Run();

signals:
    void lineShown(const QString& text);
    void internalError(const InternalErrorCause& cause);
    void runEnded(const RunReport& report);
    void done();

private:
    DiagnosisRun run_;
    bool remoteAccessMode_;
    LogFile& log_;
    std::shared_ptr<BoxAnswered> boxAnswered_;
};

class DiagnosisController : public QObject {
    Q_OBJECT

public:
    // The runs write to `log`, which outlives every run thread (it is the
    // program's).
    explicit DiagnosisController(LogFile& log, QObject* parent = nullptr);
    // A run still going goes on without waiting for boxes nobody shows.
    ~DiagnosisController() override;

    // What the worker runs; RunProductionDiagnosis unless replaced (tests
    // run the engine with fake probes through it).
    void SetRun(DiagnosisRun run) { run_ = std::move(run); }
    // Starts the run's thread; false when it did not start. Tests make it
    // fail.
    using ThreadStarter = std::function<bool(QThread& thread)>;
    void SetThreadStarter(ThreadStarter starter) { threadStarter_ = std::move(starter); }

    // Starts one run in the given mode. False, with the reason in
    // startFailure(), when its thread cannot be started; nothing is
    // signalled then.
    bool Start(bool remoteAccessMode);
    // Why the last Start returned false (an errno value).
    const InternalErrorCause& startFailure() const { return startFailure_; }
    // What the last run that ended found; none before the first end.
    const std::optional<RunReport>& lastReport() const { return lastReport_; }
    // True from a successful Start until the run's end is signalled.
    bool running() const { return running_; }
    // The mode of the run that goes on or went last.
    bool remoteAccessMode() const { return remoteAccessMode_; }

    // Run threads still going, of any controller: a window closed during a
    // run leaves its thread to the application, which ends the process
    // without waiting for it.
    static int RunsGoing();

signals:
    // A line for the result box, ended by its LF.
    void lineShown(const QString& text);
    // "Internal Error" with this code is to be shown. The run
    // waits until the handlers return, so the box comes before its next line.
    void internalError(const InternalErrorCause& cause);
    void runFinished();
    void runTerminated();

private:
    void OnRunEnded(const RunReport& report);

    LogFile& log_;
    DiagnosisRun run_;
    ThreadStarter threadStarter_;
    bool remoteAccessMode_ = false;
    bool running_ = false;
    InternalErrorCause startFailure_;
    std::optional<RunReport> lastReport_;
    std::shared_ptr<DiagnosisWorker::BoxAnswered> boxAnswered_;  // of the last run
};
