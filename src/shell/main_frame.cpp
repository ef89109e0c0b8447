/*
 * Stacks the form view above the status bar in a frame that always has the size of its contents.
 * The constructor prepares the style, font and layout, OnCreate adds the bar and the title, and
 * SetView then inserts the form above the bar. Status text from the view passes the bar's lock,
 * while status tips meet it closed.
 */
#include "shell/main_frame.h"

#include <QStatusTipEvent>
#include <QVBoxLayout>

#include <cstdio>
#include <vector>

#include "app/app_state.h"
#include "resources/resource_text.h"
#include "platform/error.h"
#include "platform/window.h"
#include "ui/dialog_template.h"

namespace {
// The height of the stock font a window's display context starts with; the
// status bar's font is made from it.
constexpr int kFrameFontPixels = 16;
}  // namespace

std::string FormatWindowTitle(const std::string& productVersion) {
    const std::string format = LoadResourceText(IDS_TITLE_FORMAT);
    // The first call only measures; the second writes. With version "1.0" the title ends in
    // "(ver1.0)". The buffer has one byte more for the NUL, which the returned string leaves out.
    const int length = std::snprintf(nullptr, 0, format.c_str(), productVersion.c_str());
    // A negative length means a formatting error; the unformatted text then serves as the title.
    if (length < 0) {
        return format;
    }
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    std::snprintf(buffer.data(), buffer.size(), format.c_str(), productVersion.c_str());
    return std::string(buffer.data(), static_cast<size_t>(length));
}

CMainFrame::CMainFrame() : layout_(new QVBoxLayout(this)) {
    setAttribute(Qt::WA_DeleteOnClose);
    PreCreateWindow();
    QFont frameFont(ResolveDialogFontFamily("MS UI Gothic"));
    frameFont.setPixelSize(kFrameFontPixels);
    setFont(frameFont);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    // The frame is exactly as large as what it holds, and stays so.
    layout_->setSizeConstraint(QLayout::SetFixedSize);
}

CMainFrame::~CMainFrame() = default;

void CMainFrame::PreCreateWindow() {
    // CustomizeWindowHint turns off the default decorations, so only the ones listed appear,
    // without minimise or maximise buttons.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
}

int CMainFrame::OnCreate() {
    if (!statusBar_.Create(this)) {
        return -1;
    }
    layout_->addWidget(&statusBar_);
    try {
        setWindowTitle(QString::fromUtf8(FormatWindowTitle(AppState().productVersion)));
    } catch (...) {
        // No main window exists while the frame is being created.
        ShowInternalError(CurrentErrorCode());
        return -1;
    }
    return 0;
}

void CMainFrame::SetView(QWidget* view) {
    // The former view only leaves the layout; it is not deleted here.
    if (view_ != nullptr) {
        layout_->removeWidget(view_);
    }
    view_ = view;
    // Index 0 keeps the view above the bar, which OnCreate has already added.
    layout_->insertWidget(0, view);
}

void CMainFrame::RecalcLayout() {
    // Activating the layout first brings the size hint up to date before it is fixed.
    layout_->activate();
    setFixedSize(layout_->sizeHint());
}

void CMainFrame::SetStatusText(const QString& text) {
    // The lock is open only for this one call.
    statusBar_.textLocked = false;
    statusBar_.SetText(text);
    statusBar_.textLocked = true;
}

bool CMainFrame::event(QEvent* event) {
    if (event->type() == QEvent::StatusTip) {
        statusBar_.SetText(static_cast<QStatusTipEvent*>(event)->tip());
        // True marks the tip as handled, so it goes no further.
        return true;
    }
    return QWidget::event(event);
}
