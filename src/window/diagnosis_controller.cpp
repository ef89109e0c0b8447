#include "window/diagnosis_controller.h"

#include <QCoreApplication>
#include <QThread>

#include <cerrno>

#include "app/log_subscriber.h"

namespace {

const QString kRunThreadName = QStringLiteral("diagnosis run");

bool StartThread(QThread& thread) {
    thread.start();
    return thread.isRunning() || thread.isFinished();
}

}  // namespace

DiagnosisWorker::DiagnosisWorker(DiagnosisRun run, bool remoteAccessMode, LogFile& log,
                                 std::shared_ptr<BoxAnswered> boxAnswered)
    : run_(std::move(run)),
      remoteAccessMode_(remoteAccessMode),
      log_(log),
      boxAnswered_(std::move(boxAnswered)) {}

void DiagnosisWorker::Run() {
    {
        // The box sees each line before the log has it.
        LogSubscriber log(log_);
        DiagnosisFanOut events{this, &log};
        run_(events, remoteAccessMode_);
    }
    run_ = nullptr;
    emit done();
}

void DiagnosisWorker::LineShown(const std::string& text, std::optional<unsigned>) {
    emit lineShown(QString::fromStdString(ShownLineText(text)));
}

void DiagnosisWorker::InternalError(const InternalErrorCause& cause) {
    emit internalError(cause);
    boxAnswered_->acquire();
}

void DiagnosisWorker::RunEnded(const RunReport& report) {
    emit runEnded(report);
}

DiagnosisController::DiagnosisController(LogFile& log, QObject* parent)
    : QObject(parent), log_(log), run_(&RunProductionDiagnosis), threadStarter_(&StartThread) {}

DiagnosisController::~DiagnosisController() {
    if (boxAnswered_) {
        // Every box the run may still ask for counts as answered.
        boxAnswered_->release(1 << 20);
    }
}

int DiagnosisController::RunsGoing() {
    int going = 0;
    if (QCoreApplication* app = QCoreApplication::instance()) {
        for (QThread* thread : app->findChildren<QThread*>(kRunThreadName)) {
            going += thread->isFinished() ? 0 : 1;
        }
    }
    return going;
}

bool DiagnosisController::Start(bool remoteAccessMode) {
    remoteAccessMode_ = remoteAccessMode;
    // The thread belongs to the application, not to this controller: a
    // window closed during a run must not destroy a running thread.
    auto* thread = new QThread(QCoreApplication::instance());
    thread->setObjectName(kRunThreadName);
    auto boxAnswered = std::make_shared<DiagnosisWorker::BoxAnswered>(0);
    auto* worker = new DiagnosisWorker(run_, remoteAccessMode, log_, boxAnswered);
    worker->moveToThread(thread);
    connect(thread, &QThread::started, worker, &DiagnosisWorker::Run);
    connect(worker, &DiagnosisWorker::done, thread, &QThread::quit);
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // Queued: the worker lives on its own thread. The run waits for the
    // error box's OK before it goes on.
    connect(worker, &DiagnosisWorker::lineShown, this, &DiagnosisController::lineShown);
    connect(worker, &DiagnosisWorker::internalError, this,
            [this, boxAnswered](const InternalErrorCause& cause) {
                emit internalError(cause);
                boxAnswered->release();
            });
    connect(worker, &DiagnosisWorker::runEnded, this, &DiagnosisController::OnRunEnded);
    if (!threadStarter_(*thread)) {
        // pthread_create's reason does not come out of QThread; the usual one.
        startFailure_ = MakeFailure(FailureSite::Here("diagnosis_controller"), FailureKind::kSystem,
                                    "start thread", {}, EAGAIN);
        delete worker;
        delete thread;
        return false;
    }
    startFailure_ = {};
    running_ = true;
    boxAnswered_ = std::move(boxAnswered);
    return true;
}

void DiagnosisController::OnRunEnded(const RunReport& report) {
    running_ = false;
    lastReport_ = report;
    if (report.end == RunEnd::kVerdict) {
        emit runFinished();
    } else {
        emit runTerminated();
    }
}
