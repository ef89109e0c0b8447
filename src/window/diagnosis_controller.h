// The window's run of a diagnosis, without widgets: each run is a
// DiagnosisWorker on a QThread of its own, which reports to the log file
// and, through queued signals, to the controller on the GUI thread, in
// the order of the run's events.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>

#include "app/production_run.h"
#include "events/diagnosis_events.h"

class QThread;

// The run's end of the signals: it lives on the run's thread and turns the
// engine's events into signals.
class DiagnosisWorker : public QObject, public DiagnosisEvents {
    Q_OBJECT

public:
    DiagnosisWorker(DiagnosisRun run, bool remoteAccessMode);

    void LineShown(const std::string& text, std::optional<unsigned> id) override;
    void InternalError(uint32_t code) override;
    void RunEnded(RunEnd end) override;

public slots:
    // The whole run, with the log file as the second subscriber.
    void Run();

signals:
    void lineShown(const QString& text);
    void internalError(uint32_t code);
    void runEnded(bool verdict);
    void done();

private:
    DiagnosisRun run_;
    bool remoteAccessMode_;
};

class DiagnosisController : public QObject {
    Q_OBJECT

public:
    explicit DiagnosisController(QObject* parent = nullptr);

    // What the worker runs; RunProductionDiagnosis unless replaced (tests
    // run the engine with fake probes through it).
    void SetRun(DiagnosisRun run) { run_ = std::move(run); }
    // Starts the run's thread; false when it did not start. Tests make it
    // fail.
    using ThreadStarter = std::function<bool(QThread& thread)>;
    void SetThreadStarter(ThreadStarter starter) { threadStarter_ = std::move(starter); }

    // Starts one run in the given mode. False, with the reason as the
    // last-error value, when its thread cannot be started; nothing is
    // signalled then.
    bool Start(bool remoteAccessMode);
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
    // "Internal Error" with this last-error value is to be shown. The run
    // waits until the handler returns, so the box comes before its next line.
    void internalError(uint32_t code);
    void runFinished();
    void runTerminated();

private:
    void OnRunEnded(bool verdict);

    DiagnosisRun run_;
    ThreadStarter threadStarter_;
    bool remoteAccessMode_ = false;
    bool running_ = false;
};
