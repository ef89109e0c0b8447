// The start button: a push button that also opens the option menu at the
// pointer when the right mouse button is pressed on it. Only the mouse
// opens the menu: the context-menu key and Shift+F10 do not.
#pragma once

#include <QPushButton>

class OptionMenuButton : public QPushButton {
    Q_OBJECT

public:
    explicit OptionMenuButton(QWidget* parent = nullptr);

signals:
    // The menu's remote-access check was chosen.
    void remoteAccessCheckChosen();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
};
