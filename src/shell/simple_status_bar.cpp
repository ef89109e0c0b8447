/*
 * Shows one line of text in a single pane and guards it with textLocked. SetText and the toolkit's
 * temporary messages both end in OnSetText, which alone writes to the pane and refuses while the
 * lock is set. Create leaves the lock set, so the owner clears it before each change it wants
 * shown.
 */
#include "shell/simple_status_bar.h"

#include <QFontInfo>
#include <QLabel>

CVmSimpleStatusBar::CVmSimpleStatusBar(QWidget* parent)
    : QStatusBar(parent), pane_(new QLabel(this)) {
    // Temporary messages (showMessage, status tips routed here) are requests
    // to change the text like any other: refused while locked, otherwise
    // shown in the one pane.
    connect(this, &QStatusBar::messageChanged, this, [this](const QString& message) {
        if (!message.isEmpty()) {
            // Emits messageChanged again with an empty text, which the test above stops from
            // recursing.
            clearMessage();
            SetText(message);
        }
    });
}

CVmSimpleStatusBar::~CVmSimpleStatusBar() = default;

bool CVmSimpleStatusBar::Create(QWidget* parent) {
    setParent(parent);
    setSizeGripEnabled(false);

    // QFontInfo gives pixels even for a font set in points, where QFont::pixelSize() is -1.
    const int height = QFontInfo(parent->font()).pixelSize();
    if (height <= 0) {
        return false;
    }
    boldFont = parent->font();
    boldFont.setBold(true);
    // The cast rounds down: 16 pixels give 11.2, so 11.
    boldFont.setPixelSize(static_cast<int>(height * 0.7));
    setFont(boldFont);

    pane_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pane_->setLineWidth(1);
    pane_->setContentsMargins(2, 1, 2, 1);
    pane_->setTextFormat(Qt::PlainText);
    pane_->setFont(boldFont);
    addWidget(pane_, 1);

    textLocked = true;
    return true;
}

bool CVmSimpleStatusBar::SetText(const QString& text) {
    return OnSetText(text);
}

bool CVmSimpleStatusBar::OnSetText(const QString& text) {
    if (textLocked) {
        return false;
    }
    pane_->setText(text);
    return true;
}

QString CVmSimpleStatusBar::text() const {
    return pane_->text();
}
