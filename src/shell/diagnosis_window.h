// The main window: the frame, its status bar, and the diagnosis form in it,
// sized to fit.
#pragma once

class CMainFrame;
class CVemoCheckerView;

struct DiagnosisWindow {
    CMainFrame* frame = nullptr;  // deletes itself when closed
    CVemoCheckerView* view = nullptr;
};

// Creates frame and view, not yet shown. Both null when the frame or the form cannot be created (a
// box has said why where there is something to say).
DiagnosisWindow CreateDiagnosisWindow();
