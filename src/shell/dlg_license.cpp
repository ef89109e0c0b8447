/*
 * Shows the terms and turns the user's choice into DoModal's return value. The constructor builds
 * the controls from the template, wires both buttons and colours the terms box; DoModal then fills
 * in the texts and focus before exec starts the modal loop. Every way out goes through done with 1
 * or 2.
 */
#include "shell/dlg_license.h"

#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>

#include "app/app_state.h"
#include "platform/error.h"
#include "platform/window.h"
#include "resources/terms_text.h"
#include "shell/main_frame.h"
#include "shell/shell_resources.h"

namespace {
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
}  // namespace

CDlgLicense::CDlgLicense() : QDialog(nullptr), smallIcon(SmallAppIcon()) {
    setObjectName(QStringLiteral("CDlgLicense"));
    // A title bar with a close box, no sizing, no help button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    controls_ = BuildDialogControls(kLicenseDialog, this);
    setFixedSize(controls_.size);
    // The button's id is also the dialog's result: done(1) makes exec return 1. A control that is
    // missing or not a push button is skipped.
    for (int id : {kIdOk, kIdCancel}) {
        if (auto* button = qobject_cast<QPushButton*>(GetDlgItem(id))) {
            connect(button, &QPushButton::clicked, this, [this, id] { done(id); });
        }
    }
    OnCtlColor();
}

CDlgLicense::~CDlgLicense() = default;

QWidget* CDlgLicense::GetDlgItem(int id) const {
    auto it = controls_.byId.find(id);
    return it == controls_.byId.end() ? nullptr : it->second;
}

int CDlgLicense::DoModal() {
    OnInitDialog();
    return exec();
}

bool CDlgLicense::OnInitDialog() {
    // An exception here, such as a missing title text, is reported and the dialog still opens,
    // though the steps after the failing one are skipped.
    try {
        setWindowTitle(QString::fromStdString(FormatWindowTitle(AppState().productVersion)));
        if (auto* terms = qobject_cast<QPlainTextEdit*>(GetDlgItem(IDC_LICENSE_TEXT))) {
            // The widget keeps its lines apart with LF; the text is CR LF.
            QString text = QString::fromUtf8(kTermsText.data(), qsizetype(kTermsText.size()));
            text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            terms->setPlainText(text);
        }
        if (QWidget* refuse = GetDlgItem(kIdCancel)) {
            // Focus starts on the refusing button, so a stray key press does not give consent.
            refuse->setFocus(Qt::OtherFocusReason);
        }
        setWindowIcon(smallIcon);
    } catch (...) {
        // Not even the main window exists yet; the user can still choose.
        ShowInternalError(CurrentErrorCode());
    }
    return false;
}

void CDlgLicense::reject() {
    // QDialog's own reject would end with 0, which is neither of the two ids callers expect.
    done(kIdCancel);
}

void CDlgLicense::OnCtlColor() {
    if (QWidget* terms = GetDlgItem(IDC_LICENSE_TEXT)) {
        QPalette palette = terms->palette();
        // Set for all three groups, or the box would change colours when the dialog loses focus or
        // is disabled.
        for (QPalette::ColorGroup group :
             {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            palette.setBrush(group, QPalette::Base, editBackBrush);
            palette.setColor(group, QPalette::Text, editTextColor);
        }
        terms->setPalette(palette);
    }
}
