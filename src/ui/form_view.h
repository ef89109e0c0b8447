// A view whose contents are a form built from a dialog template.
#pragma once

#include <QWidget>

#include "ui/dialog_template.h"

class CVmFormView : public QWidget {
public:
    explicit CVmFormView(const DialogTemplate& tmpl);
    ~CVmFormView() override;

    // Builds the form from its template as a child of `parent` with the
    // control id `id`, at the template's size. False on failure.
    virtual bool Create(QWidget* parent, int id);
    // After creation, inside its frame: binds the controls.
    virtual void OnInitialUpdate();

    QWidget* GetDlgItem(int id) const;
    int controlId() const { return id_; }

protected:
    // The view's own object for a control of the template, or null for a
    // standard one (the binding of member controls).
    virtual QWidget* ControlFor(const DialogControl& control);
    virtual bool PreCreateWindow() { return true; }
    virtual void DoDataExchange() {}
    // Enter presses the default button, as in a dialog.
    void keyPressEvent(QKeyEvent* event) override;

private:
    const DialogTemplate& template_;
    DialogControls controls_;
    int id_ = 0;
};
