#include "window/diagnosis_controller.h"

#include <QCoreApplication>
#include <QThread>

#include <cerrno>

#include "app/log_subscriber.h"
#include "platform/last_error.h"

namespace {

const QString kRunThreadName = QStringLiteral("diagnosis run");

bool StartThread(QThread& thread) {
    thread.start();
    return thread.isRunning() || thread.isFinished();
}

}  // namespace

DiagnosisWorker::DiagnosisWorker(DiagnosisRun run, bool remoteAccessMode)
    : run_(std::move(run)), remoteAccessMode_(remoteAccessMode) {}

void DiagnosisWorker::Run() {
    {
        // The box sees each line before the log has it.
        LogSubscriber log;
        DiagnosisFanOut events{this, &log};
        run_(events, remoteAccessMode_);
    }
    run_ = nullptr;
    emit done();
}

void DiagnosisWorker::LineShown(const std::string& text, std::optional<unsigned>) {
    emit lineShown(QString::fromStdString(ShownLineText(text)));
}

void DiagnosisWorker::InternalError(uint32_t code) {
    emit internalError(code);
}

void DiagnosisWorker::RunEnded(RunEnd end) {
    emit runEnded(end == RunEnd::kVerdict);
}

DiagnosisController::DiagnosisController(QObject* parent)
    : QObject(parent), run_(&RunProductionDiagnosis), threadStarter_(&StartThread) {}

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
    auto* worker = new DiagnosisWorker(run_, remoteAccessMode);
    worker->moveToThread(thread);
    connect(thread, &QThread::started, worker, &DiagnosisWorker::Run);
    connect(worker, &DiagnosisWorker::done, thread, &QThread::quit);
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // Queued: the worker lives on its own thread. The error box waits for
    // its OK before the run goes on.
    connect(worker, &DiagnosisWorker::lineShown, this, &DiagnosisController::lineShown);
    connect(worker, &DiagnosisWorker::internalError, this, &DiagnosisController::internalError,
            Qt::BlockingQueuedConnection);
    connect(worker, &DiagnosisWorker::runEnded, this, &DiagnosisController::OnRunEnded);
    if (!threadStarter_(*thread)) {
        // pthread_create's reason does not come out of QThread; the usual one.
        SetLastError(EAGAIN);
        delete worker;
        delete thread;
        return false;
    }
    running_ = true;
    return true;
}

void DiagnosisController::OnRunEnded(bool verdict) {
    running_ = false;
    if (verdict) {
        emit runFinished();
    } else {
        emit runTerminated();
    }
}
