// The main window: a fixed-size frame with a title bar and a close box, no
// menu bar, the form view above a one-pane status bar. It deletes itself
// when it is closed, so create it with new.
#pragma once

#include <QWidget>

#include "shell/simple_status_bar.h"
#include "ui/view_host.h"

class QVBoxLayout;

class CMainFrame : public QWidget, public CVmViewHost {
public:
    CMainFrame();
    ~CMainFrame() override;

    // Creates the status bar and sets the title: string 140 formatted with
    // the product version. 0, or -1 when the status bar cannot be created
    // or the title cannot be built (after an "Internal Error" box).
    int OnCreate();

    // Puts the view above the status bar; the frame takes it as its child.
    void SetView(QWidget* view);

    // Fits the frame to the view and the status bar, and fixes its size.
    void RecalcLayout() override;
    // The view's text in the status bar, past the lock that refuses every
    // other request to change it.
    void SetStatusText(const QString& text) override;

    // The bar, for checks of what it shows and how.
    CVmSimpleStatusBar& StatusBar() { return statusBar_; }

protected:
    // Window style: a title bar and a close box, nothing to size it with.
    void PreCreateWindow();
    // Status tips are requests to change the status bar's text.
    bool event(QEvent* event) override;

private:
    CVmSimpleStatusBar statusBar_;
    QVBoxLayout* layout_;
    QWidget* view_ = nullptr;
};

// The title of the program's windows: string 140 with the product version.
// Throws what LoadResourceText throws.
std::string FormatWindowTitle(const std::string& productVersion);
