#include "ui/diagnosis_controller.h"

#include <QMetaObject>
#include <QPointer>

#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/log_subscriber.h"
#include "platform/error.h"

namespace {

std::atomic<int> g_runningWorkers{0};
std::mutex g_posting;  // see Relay::Post

uint32_t StartDetachedThread(std::function<void()> body) {
    try {
        std::thread(std::move(body)).detach();
        return 0;
    } catch (const std::system_error& error) {
        return static_cast<uint32_t>(error.code().value());
    }
}

}  // namespace

// The worker's end of a run: it posts each event to the controller while
// there is one. The worker and the controller share it, so a controller
// destroyed during a run leaves the worker posting to nobody, not to freed
// memory.
class DiagnosisController::Relay : public DiagnosisEvents,
                                   public std::enable_shared_from_this<Relay> {
public:
    explicit Relay(DiagnosisController* controller) : controller_(controller) {}

    void Detach() {
        std::lock_guard<std::mutex> guard(mutex_);
        controller_ = nullptr;
    }

    void LineShown(const std::string& text, std::optional<unsigned>) override {
        Post([text = QString::fromStdString(ShownLineText(text))](DiagnosisController& c) {
            emit c.lineShown(text);
        });
    }
    void InternalError(uint32_t code) override {
        Post([code](DiagnosisController& c) { emit c.internalError(code); });
    }
    void RunEnded(const RunReport& report) override {
        Post([report](DiagnosisController& c) {
            c.relay_.reset();
            c.lastReport_ = report;
            if (report.end == RunEnd::kVerdict) {
                emit c.runFinished();
            } else {
                emit c.runTerminated();
            }
        });
    }

private:
    // Qt orders a queued call after its posting with its own locks, which
    // ThreadSanitizer cannot see into: it would take the call's first look
    // at what the worker stored for a race. The worker holds g_posting
    // while it builds and posts the call, and the call takes it before it
    // looks at anything, which orders the two in a way it sees. Never held
    // while a call runs.
    void Post(std::function<void(DiagnosisController&)> event) {
        std::lock_guard<std::mutex> guard(mutex_);
        if (controller_ == nullptr) {
            return;
        }
        std::lock_guard<std::mutex> posting(g_posting);
        DiagnosisController* controller = controller_;
        QMetaObject::invokeMethod(
            controller,
            [keep = shared_from_this(), controller, event = std::move(event)] {
                { std::lock_guard<std::mutex> posted(g_posting); }
                controller->Deliver([controller, event] { event(*controller); });
            },
            Qt::QueuedConnection);
    }

    std::mutex mutex_;
    DiagnosisController* controller_;
};

DiagnosisController::DiagnosisController(QObject* parent)
    : QObject(parent), run_(&RunProductionDiagnosis), threadStarter_(&StartDetachedThread) {}

DiagnosisController::~DiagnosisController() {
    if (relay_) {
        relay_->Detach();
    }
}

int DiagnosisController::RunningWorkers() {
    return g_runningWorkers.load();
}

bool DiagnosisController::Start(bool remoteAccessMode) {
    remoteAccessMode_ = remoteAccessMode;
    auto relay = std::make_shared<Relay>(this);
    ++g_runningWorkers;
    auto body = [relay, run = run_, remoteAccessMode]() mutable {
        {
            // The box sees each line before the log has it.
            LogSubscriber log;
            DiagnosisFanOut events{relay.get(), &log};
            run(events, remoteAccessMode);
        }
        relay.reset();
        run = nullptr;
        --g_runningWorkers;
    };
    startFailure_ = threadStarter_(std::move(body));
    if (startFailure_ != 0) {
        --g_runningWorkers;
        return false;
    }
    relay_ = std::move(relay);
    return true;
}

void DiagnosisController::Deliver(std::function<void()> event) {
    backlog_.push_back(std::move(event));
    if (delivering_) {
        return;
    }
    delivering_ = true;
    QPointer<DiagnosisController> self(this);
    while (self && !backlog_.empty()) {
        std::function<void()> next = std::move(backlog_.front());
        backlog_.pop_front();
        next();
    }
    if (self) {
        delivering_ = false;
    }
}
