// The start button: a push button that opens the option menu (menu 131) at
// the pointer when the right mouse button is pressed on it, and signals the
// chosen command. Only the mouse opens the menu: the keyboard's
// context-menu key and Shift+F10 do not.
#pragma once

#include <QPushButton>

class CRightClickMenuButton : public QPushButton {
    Q_OBJECT

public:
    explicit CRightClickMenuButton(QWidget* parent = nullptr);
    ~CRightClickMenuButton() override;

signals:
    // The menu's remote-access check (command 32772) was chosen.
    void remoteAccessCheckChosen();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void OnRButtonDown(QMouseEvent* event);
};
