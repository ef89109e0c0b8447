/*
 * Opens the option menu on a right press and turns the chosen item into a signal; other presses go
 * to QPushButton. The press handler stays inside the menu's own event loop until it closes, so the
 * signal is emitted after that.
 */
#include "ui/right_click_menu_button.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>

#include "ui/ui_resources.h"

CRightClickMenuButton::CRightClickMenuButton(QWidget* parent) : QPushButton(parent) {}

CRightClickMenuButton::~CRightClickMenuButton() = default;

void CRightClickMenuButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        OnRButtonDown(event);
        return;
    }
    QPushButton::mousePressEvent(event);
}

void CRightClickMenuButton::OnRButtonDown(QMouseEvent* event) {
    const QPoint screenPos = event->globalPosition().toPoint();
    activateWindow();

    QMenu menu(QString::fromUtf8(kOptionMenu.popupText), this);
    for (const MenuItemTemplate& item : kOptionMenu.items) {
        QAction* action = menu.addAction(QString::fromUtf8(item.text));
        // The id travels with the action, so the choice is recognised by command, not by text or
        // position.
        action->setData(item.id);
    }
    // Returns when the menu closes: the chosen item, or null.
    QAction* chosen = menu.exec(screenPos);
    if (chosen != nullptr && chosen->data().toUInt() == ID_REMOTE_ACCESS_CHECK) {
        emit remoteAccessCheckChosen();
    }
    QPushButton::mousePressEvent(event);
}

// Accepting the event keeps it from going on to the parent widget.
void CRightClickMenuButton::contextMenuEvent(QContextMenuEvent* event) {
    // The menu belongs to the right mouse button alone.
    event->accept();
}
