// The Qt side of VmWindow: a handle on a widget that other threads may send
// messages to. A send from the widget's own thread is a direct call; a send
// from any other thread runs the handler on the widget's thread and blocks
// until it returned. Once the widget is gone (Detach), a waiting send wakes
// up and every later send returns 0 at once, as a send to a destroyed window
// does, so a worker that outlives the window never waits forever.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/window.h"

class QObject;
class QWidget;

class CVmWindowHandle : public VmWindow {
public:
    using Handler = std::function<LRESULT(unsigned msg, WPARAM wParam, LPARAM lParam)>;

    // `widget`'s thread runs `handler`. Create on that thread.
    static std::shared_ptr<CVmWindowHandle> Create(QWidget* widget, Handler handler);

    LRESULT SendMessage(unsigned msg, WPARAM wParam, LPARAM lParam) override;
    bool PostMessage(unsigned msg, WPARAM wParam, LPARAM lParam) override;

    // The widget's thread, while the widget is destroyed.
    void Detach();
    // The widget while it exists; call on the widget's thread.
    QWidget* widget() const;

    CVmWindowHandle(QWidget* widget, Handler handler);  // use Create

private:
    struct PendingSend;
    LRESULT Dispatch(unsigned msg, WPARAM wParam, LPARAM lParam);

    mutable std::mutex mutex_;
    std::condition_variable done_;
    QWidget* widget_;  // null once detached
    Handler handler_;
};

// Runs `call` on `receiver`'s thread, from its event loop, once; returns at
// once. Dropped with `receiver` if that is destroyed first. What the caller
// stored before is visible to `call`, also to ThreadSanitizer.
void PostQueuedCall(QObject* receiver, std::function<void()> call);

// The widget behind a window handle given as an owner (null for none or a
// handle that is not ours). The widget's thread only.
QWidget* WidgetOf(HWND window);
