// The terms-of-use consent dialog, shown at every start before anything
// else is opened. "同意しない" has the focus and is the default button, so
// Enter refuses; Escape and the close box refuse as well.
#pragma once

#include <QDialog>

class QDialogButtonBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

class ConsentDialog : public QDialog {
    Q_OBJECT

public:
    ConsentDialog();

    // Fills in the title, the terms and the focus, shows the dialog and
    // waits. True only when the user pressed "同意する": a dialog that
    // ended any other way (refused, hidden, destroyed) did not agree.
    bool Ask();

    QPushButton& agreeButton() { return *agree_; }
    QPushButton& refuseButton() { return *refuse_; }
    QPlainTextEdit& termsBox() { return *terms_; }

private:
    QLabel* intro_;
    QPlainTextEdit* terms_;
    QDialogButtonBox* buttons_;
    QPushButton* agree_;
    QPushButton* refuse_;
};
