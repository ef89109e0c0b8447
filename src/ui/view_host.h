// What the diagnosis view needs of the window that holds it. The frame
// (shell/main_frame.h) implements it; the view finds it as its top-level
// window, so the view never names the frame.
#pragma once

class QString;

class CVmViewHost {
public:
    virtual ~CVmViewHost() = default;
    // Fits the window to the view once the view's controls exist.
    virtual void RecalcLayout() = 0;
    // Shows `text` in the status bar; the only change of its text that is
    // never refused.
    virtual void SetStatusText(const QString& text) = 0;
};
