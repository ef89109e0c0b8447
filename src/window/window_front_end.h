// The window front end of the start-up sequence: the consent dialog, the
// main window centred on the screen, Qt's event loop until it closes, and
// start-up's messages as message boxes.
#pragma once

#include <QPointer>

#include "app/startup_sequence.h"
#include "window/main_window.h"

class WindowFrontEnd : public StartupFrontEnd {
public:
    WindowFrontEnd();
    ~WindowFrontEnd() override;

    bool AskConsent() override;
    // The main window made, centred and shown. False when its title cannot
    // be made (after an "Internal Error" box).
    bool Open(LogFile& log) override;
    // The event loop until the main window is gone; 0.
    int Run() override;
    void ShowMessage(const std::string& text, MessageIcon icon) override;
    void ShowInternalError(const InternalErrorCause& cause) override;

    MainWindow* mainWindow() const { return mainWindow_; }

protected:
    // The main window, not yet shown; null when it cannot be made. Tests
    // stand in for it.
    virtual MainWindow* CreateMainWindow();

private:
    // The owner of a box: the form while the main window exists.
    QWidget* BoxOwner() const;

    QPointer<MainWindow> mainWindow_;
    LogFile* log_ = nullptr;  // from Open on
};
