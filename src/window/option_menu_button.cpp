#include "window/option_menu_button.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>

#include "window/window_texts.h"

namespace {

// What a screen reader has of the button: a push button with its text as
// its name and the default-button state, whose actions press it or open
// its menu, and whose one child is the option menu, so that the menu and
// its item are in the application's tree while the menu is closed (Qt
// leaves closed and open popups out of it).
class OptionMenuButtonAccessible : public QAccessibleWidget {
public:
    explicit OptionMenuButtonAccessible(OptionMenuButton* button)
        : QAccessibleWidget(button, QAccessible::Button) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && button()->accessibleName().isEmpty()) {
            return button()->text();
        }
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.defaultButton = button()->isDefault();
        state.pressed = button()->isDown();
        return state;
    }
    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 ? QAccessible::queryAccessibleInterface(&button()->optionMenu())
                          : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child != nullptr && child->object() == &button()->optionMenu() ? 0 : -1;
    }
    QStringList actionNames() const override {
        QStringList names;
        if (button()->isEnabled()) {
            names << pressAction() << showMenuAction();
        }
        return names + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action == pressAction()) {
            button()->click();
        } else if (action == showMenuAction()) {
            button()->ShowMenuBelow();
        } else {
            QAccessibleWidget::doAction(action);
        }
    }
    QStringList keyBindingsForAction(const QString& action) const override {
        if (action == showMenuAction()) {
            return {QStringLiteral("Shift+F10")};
        }
        return QAccessibleWidget::keyBindingsForAction(action);
    }

private:
    OptionMenuButton* button() const { return static_cast<OptionMenuButton*>(widget()); }
};

QAccessibleInterface* AccessibleFor(const QString& className, QObject* object) {
    if (className == QLatin1String("OptionMenuButton") && object->isWidgetType()) {
        return new OptionMenuButtonAccessible(static_cast<OptionMenuButton*>(object));
    }
    return nullptr;
}

}  // namespace

OptionMenuButton::OptionMenuButton(QWidget* parent)
    : QPushButton(parent), menu_(QString::fromUtf8(window_text::kOptionMenu), this) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&AccessibleFor);
        return true;
    }();
    (void)factoryInstalled;
    // A screen reader names the menu by its title.
    menu_.setAccessibleName(menu_.title());
    remoteAccess_ = menu_.addAction(QString::fromUtf8(window_text::kRemoteAccessCheck));
    // However the item is chosen: the mouse, the keys, a screen reader.
    connect(remoteAccess_, &QAction::triggered, this, [this] {
        if (isEnabled()) {
            emit remoteAccessCheckChosen();
        }
    });
}

void OptionMenuButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::RightButton) {
        QPushButton::mousePressEvent(event);
        return;
    }
    const QPoint screenPos = event->globalPosition().toPoint();
    // Our window in front, so a click elsewhere closes the menu.
    activateWindow();
    // Returns when the menu closes; a chosen item has signalled by then.
    menu_.exec(screenPos);
    QPushButton::mousePressEvent(event);
}

void OptionMenuButton::ShowMenuBelow() {
    if (!isEnabled() || menu_.isVisible()) {
        return;
    }
    menu_.popup(mapToGlobal(QPoint(0, height())));
    menu_.setActiveAction(remoteAccess_);
}

void OptionMenuButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        ShowMenuBelow();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void OptionMenuButton::contextMenuEvent(QContextMenuEvent* event) {
    // The right button's press has opened the menu already; the
    // context-menu key opens it under the button.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        ShowMenuBelow();
    }
    event->accept();
}

void OptionMenuButton::changeEvent(QEvent* event) {
    // While a run goes on the button is disabled, and so is the item, for
    // a screen reader's action as for the menu.
    if (event->type() == QEvent::EnabledChange) {
        remoteAccess_->setEnabled(isEnabled());
    }
    QPushButton::changeEvent(event);
}
