/*
 * Builds the main window in order: the frame, the form inside it, then the form's initial update
 * once the frame has placed it. A failed step deletes what was created and returns two nulls.
 */
#include "shell/diagnosis_window.h"

#include "shell/main_frame.h"
#include "ui/ui_resources.h"
#include "ui/vemochecker_view.h"

namespace {
// The id a frame gives its first view.
constexpr int kFirstViewId = 0xE900;
}  // namespace

DiagnosisWindow CreateDiagnosisWindow() {
    auto* frame = new CMainFrame;
    if (frame->OnCreate() != 0) {
        delete frame;
        return {};
    }
    auto* view = new CVemoCheckerView;
    if (!view->Create(frame, kFirstViewId)) {
        delete view;
        delete frame;
        return {};
    }
    frame->SetView(view);
    view->OnInitialUpdate();
    return {frame, view};
}
