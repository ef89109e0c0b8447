#include "window/option_menu_button.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>

#include "window/window_texts.h"

OptionMenuButton::OptionMenuButton(QWidget* parent) : QPushButton(parent) {}

void OptionMenuButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::RightButton) {
        QPushButton::mousePressEvent(event);
        return;
    }
    const QPoint screenPos = event->globalPosition().toPoint();
    // Our window in front, so a click elsewhere closes the menu.
    activateWindow();
    QMenu menu(QString::fromUtf8(window_text::kOptionMenu), this);
    QAction* remoteAccess = menu.addAction(QString::fromUtf8(window_text::kRemoteAccessCheck));
    // Returns when the menu closes: the chosen item, or null.
    if (menu.exec(screenPos) == remoteAccess) {
        emit remoteAccessCheckChosen();
    }
    QPushButton::mousePressEvent(event);
}

void OptionMenuButton::contextMenuEvent(QContextMenuEvent* event) {
    // The menu belongs to the right mouse button alone.
    event->accept();
}
