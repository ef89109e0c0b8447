#include "ui/queued_call.h"

#include <QMetaObject>
#include <QObject>

#include <mutex>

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
