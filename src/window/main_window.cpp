#include "window/main_window.h"

#include <QLabel>
#include <QLayout>
#include <QShortcut>
#include <QStatusBar>

#include <cstdio>
#include <vector>

#include "platform/resource_text.h"
#include "window/diagnosis_form.h"
#include "window/dialog_geometry.h"
#include "window/keyboard_focus_frame.h"

namespace {
// The window's font, of which the status bar's is made: 16 pixels, as the
// stock font a window starts with.
constexpr int kWindowFontPixels = 16;
}  // namespace

std::string WindowTitle(const std::string& productVersion) {
    const std::string format = LoadResourceText(IDS_TITLE_FORMAT);
    const int length = std::snprintf(nullptr, 0, format.c_str(), productVersion.c_str());
    if (length < 0) {
        return format;
    }
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    std::snprintf(buffer.data(), buffer.size(), format.c_str(), productVersion.c_str());
    return std::string(buffer.data(), static_cast<size_t>(length));
}

MainWindow::MainWindow(const QString& title, LogFile& log)
    : form_(new DiagnosisForm(log)), statusPane_(new QLabel) {
    setAttribute(Qt::WA_DeleteOnClose);
    // A title bar and a close box, nothing to size the window with.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(title);
    QFont windowFont(InstalledFace(ProportionalJapaneseFaces()));
    windowFont.setPixelSize(kWindowFontPixels);
    setFont(windowFont);

    setCentralWidget(form_);

    // The status bar's font: bold, 70 % of the window's.
    QFont barFont = windowFont;
    barFont.setBold(true);
    barFont.setPixelSize(static_cast<int>(kWindowFontPixels * 0.7));
    QStatusBar* bar = statusBar();
    bar->setSizeGripEnabled(false);
    bar->setFont(barFont);
    statusPane_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    statusPane_->setLineWidth(1);
    statusPane_->setContentsMargins(2, 1, 2, 1);
    statusPane_->setTextFormat(Qt::PlainText);
    statusPane_->setFont(barFont);
    bar->addWidget(statusPane_, 1);
    connect(form_, &DiagnosisForm::statusTextChanged, statusPane_, &QLabel::setText);

    // Exactly as large as the form and the bar, and stays so.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    new KeyboardFocusFrame(this);
    // The desktop's key to close a window (Ctrl+W), as the close box.
    auto* close = new QShortcut(QKeySequence::Close, this);
    connect(close, &QShortcut::activated, this, &QWidget::close);
}

QString MainWindow::statusText() const {
    return statusPane_->text();
}

bool MainWindow::event(QEvent* event) {
    if (event->type() == QEvent::StatusTip) {
        return true;
    }
    return QMainWindow::event(event);
}
