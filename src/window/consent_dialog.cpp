#include "window/consent_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPushButton>

#include "app/app_state.h"
#include "platform/error.h"
#include "resources/terms_text.h"
#include "window/app_icon.h"
#include "window/diagnosis_form.h"
#include "window/dialog_geometry.h"
#include "window/keyboard_focus_frame.h"
#include "window/main_window.h"
#include "window/message_box.h"
#include "window/window_texts.h"

ConsentDialog::ConsentDialog()
    : QDialog(nullptr),
      intro_(new QLabel(QString::fromUtf8(window_text::kConsentIntro))),
      terms_(new QPlainTextEdit),
      buttons_(new QDialogButtonBox) {
    // A title bar with a close box, no sizing, no help button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    agree_ =
        buttons_->addButton(QString::fromUtf8(window_text::kAgree), QDialogButtonBox::AcceptRole);
    refuse_ =
        buttons_->addButton(QString::fromUtf8(window_text::kRefuse), QDialogButtonBox::RejectRole);
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The two buttons stand where the dialog's geometry puts them, in this
    // order, whatever order the desktop's button-box convention has.
    buttons_->layout()->setEnabled(false);

    intro_->setTextFormat(Qt::PlainText);
    intro_->setWordWrap(true);
    intro_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    intro_->setFocusPolicy(Qt::NoFocus);
    // Read with the keys: Tab stops in it, the caret moves line by line
    // (a screen reader reads the line it is on) and the keys scroll it.
    terms_->setReadOnly(true);
    terms_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    terms_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    terms_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    terms_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    terms_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    terms_->setFocusPolicy(Qt::StrongFocus);
    // Named by the line above it.
    intro_->setBuddy(terms_);
    // White with dark text, as the result box.
    QPalette palette = terms_->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, DiagnosisForm::resultBackColor());
        palette.setColor(group, QPalette::Text, DiagnosisForm::resultTextColor());
    }
    terms_->setPalette(palette);

    for (QWidget* child : {static_cast<QWidget*>(buttons_), static_cast<QWidget*>(intro_),
                           static_cast<QWidget*>(terms_)}) {
        child->setParent(this);
    }
    // The dialog's default button (made so once it is in the dialog): Enter
    // refuses wherever the focus is but on 同意する, the terms box included.
    refuse_->setDefault(true);
    // The dialog's geometry, in the dialog units of a 9-point fixed-pitch
    // Japanese face: the terms are laid out with spaces.
    PlaceInDialogUnits(this, DialogFont(FixedPitchJapaneseFaces(), 9), QSize(358, 139),
                       {
                           // Around the buttons with room for the focus
                           // frame, which their parent's edges would cut.
                           {buttons_, QRect(110, 116, 137, 18)},
                           {agree_, QRect(112, 118, 50, 14)},
                           {refuse_, QRect(195, 118, 50, 14)},
                           {intro_, QRect(7, 7, 344, 20)},
                           {terms_, QRect(7, 27, 344, 85)},
                       });
    setTabOrder(refuse_, terms_);
    setTabOrder(terms_, agree_);
    new KeyboardFocusFrame(this);
}

bool ConsentDialog::Ask() {
    try {
        setWindowTitle(QString::fromStdString(WindowTitle(AppState().productVersion)));
        // The widget keeps its lines apart with LF; the text is CR LF.
        QString text = QString::fromUtf8(kTermsText.data(), qsizetype(kTermsText.size()));
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        terms_->setPlainText(text);
        refuse_->setFocus(Qt::OtherFocusReason);
        setWindowIcon(SmallAppIcon());
    } catch (...) {
        // Not even the main window exists yet; the user can still choose.
        ShowInternalErrorBox(nullptr, CurrentErrorCause());
    }
    return exec() == QDialog::Accepted;
}
