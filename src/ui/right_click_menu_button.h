// The start button: a push button that opens the option menu (menu 131) at
// the pointer when the right mouse button is pressed on it, and forwards the
// chosen command to its parent. Only the mouse opens the menu: the keyboard's
// context-menu key and Shift+F10 do not.
#pragma once

#include <QPushButton>

class CRightClickMenuButton : public QPushButton {
public:
    explicit CRightClickMenuButton(QWidget* parent = nullptr);
    ~CRightClickMenuButton() override;

    // Command 32772 from the menu: posted to the parent as WM_COMMAND with
    // this button as lParam.
    void OnRemoteAccessCheck();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void OnRButtonDown(QMouseEvent* event);
};
