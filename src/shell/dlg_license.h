// The terms-of-use consent dialog (dialog 130), shown at every start before
// anything else is opened. "同意しない" has the focus and is the default
// button, so Enter refuses; Escape and the close box refuse as well.
#pragma once

#include <QBrush>
#include <QColor>
#include <QDialog>
#include <QIcon>

#include "ui/dialog_template.h"

class CDlgLicense : public QDialog {
public:
    CDlgLicense();
    ~CDlgLicense() override;

    // Shows the dialog modally. 1 (IDOK): "同意する"; 2 (IDCANCEL):
    // "同意しない", Escape or the close box.
    int DoModal();

    const QColor editBackColor{255, 255, 255};  // the terms box is white, not grey
    const QBrush editBackBrush{editBackColor};
    // The text on that white: dark whatever the desktop's colour scheme.
    const QColor editTextColor{0, 0, 0};
    const QIcon smallIcon;

    // A control of the template by id, or null.
    QWidget* GetDlgItem(int id) const;

protected:
    // Title, terms text, focus and small icon. False: the dialog has set the
    // focus itself.
    bool OnInitDialog();
    // Escape and the close box end the dialog as the refusing button does.
    void reject() override;

private:
    void OnCtlColor();

    DialogControls controls_;
};
