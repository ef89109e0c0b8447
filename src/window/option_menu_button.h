// The start button: a push button that also opens the option menu, at the
// pointer when the right mouse button is pressed on it, under the button
// on the context-menu key and Shift+F10. A screen reader finds the menu as
// the button's child, and its item's action runs the check.
#pragma once

#include <QMenu>
#include <QPushButton>

class OptionMenuButton : public QPushButton {
    Q_OBJECT

public:
    explicit OptionMenuButton(QWidget* parent = nullptr);

    QMenu& optionMenu() { return menu_; }
    // Opens the menu under the button with its item selected, as the keys
    // and a screen reader's "show menu" action do.
    void ShowMenuBelow();

signals:
    // The menu's remote-access check was chosen.
    void remoteAccessCheckChosen();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QMenu menu_;
    QAction* remoteAccess_;
};
