// The window front end of the start-up sequence: the consent dialog, the
// main window centred on the screen, and Qt's event loop until it closes.
#pragma once

#include <QPointer>
#include <QWidget>

#include "app/startup_sequence.h"

class CVemoCheckerView;

class WindowFrontEnd : public StartupFrontEnd {
public:
    WindowFrontEnd();
    ~WindowFrontEnd() override;

    // Only the agreeing button agrees: a dialog that ended any other way
    // (hidden, destroyed, never shown) did not.
    bool AskConsent() override;
    // The main window made, centred and shown. False when the frame cannot
    // be created.
    bool Open() override;
    // The event loop until the main window is gone; 0.
    int Run() override;
    void ShowInternalError(uint32_t code) override;

    QWidget* mainWindow() const { return mainWindow_; }

protected:
    // The frame, status bar and view; tests stand in for it.
    virtual bool CreateMainWindow();

private:
    QPointer<QWidget> mainWindow_;
    CVemoCheckerView* view_ = nullptr;
};
