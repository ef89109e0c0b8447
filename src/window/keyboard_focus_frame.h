// Shows where the keyboard focus is in one window: a frame around the
// control with the focus, from the first key pressed in that window on.
// Until then the window looks as it always did (a mouse user sees no
// frame); a keyboard user sees it move with Tab.
#pragma once

#include <QObject>
#include <QPointer>

class QFocusFrame;
class QWidget;

class KeyboardFocusFrame : public QObject {
public:
    explicit KeyboardFocusFrame(QWidget* window);
    ~KeyboardFocusFrame() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Follow(QWidget* focus);

    QWidget* window_;
    QPointer<QFocusFrame> frame_;  // a child of the focused control's parent
    bool keyboardUsed_ = false;
};
