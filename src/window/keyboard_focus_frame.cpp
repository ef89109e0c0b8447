/*
 * Waits for the first key press in one window, then keeps a focus frame on whichever of its
 * widgets has the focus. An application-wide event filter catches that key and is then removed,
 * while the focusChanged connection goes on driving Follow.
 */
#include "window/keyboard_focus_frame.h"

#include <QApplication>
#include <QEvent>
#include <QFocusFrame>
#include <QPalette>
#include <QWidget>

KeyboardFocusFrame::KeyboardFocusFrame(QWidget* window) : QObject(window), window_(window) {
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { Follow(now); });
}

KeyboardFocusFrame::~KeyboardFocusFrame() {
    // The frame may have gone with its parent already; the QPointer is then null and the delete
    // does nothing.
    delete frame_;
}

bool KeyboardFocusFrame::eventFilter(QObject* watched, QEvent* event) {
    if (!keyboardUsed_ && event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == window_) {
        keyboardUsed_ = true;
        qApp->removeEventFilter(this);
        // The focus was set before this key, so no focusChanged would announce it.
        Follow(QApplication::focusWidget());
    }
    return false;
}

void KeyboardFocusFrame::Follow(QWidget* focus) {
    if (!keyboardUsed_ || focus == nullptr || focus->window() != window_) {
        return;
    }
    if (frame_ == nullptr) {
        frame_ = new QFocusFrame(window_);
        // The style's focus colour, which a colour scheme sets to stand
        // out from its windows, light or dark.
        QPalette palette = frame_->palette();
        palette.setColor(QPalette::WindowText, window_->palette().color(QPalette::Highlight));
        frame_->setPalette(palette);
    }
    frame_->setWidget(focus);
}
