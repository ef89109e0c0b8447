#include "ui/window_handle.h"

#include <QMetaObject>
#include <QThread>
#include <QWidget>

struct CVmWindowHandle::PendingSend {
    bool done = false;
    LRESULT result = 0;
};

namespace {

// Qt runs a queued call only after it was posted, but orders the two with
// its own locks, which ThreadSanitizer cannot see into: it would take the
// call's first look at what the sending thread stored for a race. The
// sender holds this lock while it builds and posts the call, and the call
// takes it before it looks at anything, which orders the two in a way it
// sees. Never held while a call runs or while anyone waits.
std::mutex g_queuedCallLock;

}  // namespace

void PostQueuedCall(QObject* receiver, std::function<void()> call) {
    std::lock_guard<std::mutex> posting(g_queuedCallLock);
    QMetaObject::invokeMethod(
        receiver,
        [call = std::move(call)] {
            { std::lock_guard<std::mutex> posted(g_queuedCallLock); }
            call();
        },
        Qt::QueuedConnection);
}

std::shared_ptr<CVmWindowHandle> CVmWindowHandle::Create(QWidget* widget, Handler handler) {
    return std::make_shared<CVmWindowHandle>(widget, std::move(handler));
}

CVmWindowHandle::CVmWindowHandle(QWidget* widget, Handler handler)
    : widget_(widget), handler_(std::move(handler)) {}

LRESULT CVmWindowHandle::Dispatch(unsigned msg, WPARAM wParam, LPARAM lParam) {
    // Detach runs on this same thread, so the widget cannot go away while
    // its handler runs.
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (widget_ == nullptr) {
            return 0;
        }
    }
    return handler_(msg, wParam, lParam);
}

LRESULT CVmWindowHandle::SendMessage(unsigned msg, WPARAM wParam, LPARAM lParam) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (widget_ == nullptr) {
        return 0;
    }
    if (widget_->thread() == QThread::currentThread()) {
        lock.unlock();
        return Dispatch(msg, wParam, lParam);
    }
    // Holding the lock keeps the widget alive while the call is queued:
    // Detach takes it before the widget is destroyed, and Qt drops the calls
    // queued for a receiver that is destroyed.
    auto pending = std::make_shared<PendingSend>();
    PostQueuedCall(widget_, [this, pending, msg, wParam, lParam] {
        LRESULT result = Dispatch(msg, wParam, lParam);
        std::lock_guard<std::mutex> guard(mutex_);
        pending->result = result;
        pending->done = true;
        done_.notify_all();
    });
    done_.wait(lock, [&] { return pending->done || widget_ == nullptr; });
    return pending->result;
}

bool CVmWindowHandle::PostMessage(unsigned msg, WPARAM wParam, LPARAM lParam) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (widget_ == nullptr) {
        return false;
    }
    PostQueuedCall(widget_, [this, msg, wParam, lParam] { Dispatch(msg, wParam, lParam); });
    return true;
}

void CVmWindowHandle::Detach() {
    std::lock_guard<std::mutex> guard(mutex_);
    widget_ = nullptr;
    done_.notify_all();
}

QWidget* CVmWindowHandle::widget() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return widget_;
}

QWidget* WidgetOf(HWND window) {
    if (auto* handle = dynamic_cast<CVmWindowHandle*>(window)) {
        return handle->widget();
    }
    // A view that is itself the window (the GUI thread's own callers).
    return dynamic_cast<QWidget*>(window);
}
