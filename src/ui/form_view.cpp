/*
 * Hosts a template's controls in a widget of fixed size. Create builds them and keeps the table
 * GetDlgItem searches; OnInitialUpdate comes after it, so that a subclass's DoDataExchange finds
 * the controls in place.
 */
#include "ui/form_view.h"

#include <QKeyEvent>
#include <QPushButton>

// Only a reference is kept, so the template must outlive the view.
CVmFormView::CVmFormView(const DialogTemplate& tmpl) : template_(tmpl) {}

CVmFormView::~CVmFormView() = default;

bool CVmFormView::Create(QWidget* parent, int id) {
    // A refusal here leaves the view without parent, controls or id.
    if (!PreCreateWindow()) {
        return false;
    }
    setParent(parent);
    controls_ = BuildDialogControls(
        template_, this, [this](const DialogControl& control) { return ControlFor(control); });
    id_ = id;
    // The form neither grows nor shrinks: its frame fits around it.
    setFixedSize(controls_.size);
    return true;
}

void CVmFormView::OnInitialUpdate() {
    DoDataExchange();
}

QWidget* CVmFormView::GetDlgItem(int id) const {
    auto it = controls_.byId.find(id);
    return it == controls_.byId.end() ? nullptr : it->second;
}

QWidget* CVmFormView::ControlFor(const DialogControl&) {
    return nullptr;
}

// Sees Enter only when the focused child has not consumed it.
void CVmFormView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        for (QPushButton* button : findChildren<QPushButton*>()) {
            if (button->isDefault() && button->isEnabled() && button->isVisible()) {
                button->click();
                return;
            }
        }
    }
    QWidget::keyPressEvent(event);
}
