// The program's entry point: the diagnosis window over the real engine.
#include <QApplication>
#include <QPointer>
#include <QScreen>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/app_state.h"
#include "platform/endpoints.h"
#include "shell/diagnosis_window.h"
#include "shell/main_frame.h"
#include "ui/message_box.h"
#include "ui/vemochecker_doc.h"
#include "ui/vemochecker_view.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    InstallQtMessageBox();
    AppState().productVersion = VEMO_VERSION_TEXT;
    const char* tmp = std::getenv("TMPDIR");
    const std::string logPath = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" +
                                AppState().appName + ".log";
    AppState().logFile.SetPath(logPath.c_str());

    CVemoCheckerDoc document;
    document.OnNewDocument();
    DiagnosisWindow window = CreateDiagnosisWindow(&document);
    if (window.frame == nullptr) {
        return 1;
    }
    window.frame->adjustSize();
    if (const QScreen* screen = window.frame->screen()) {
        QRect area = window.frame->frameGeometry();
        area.moveCenter(screen->availableGeometry().center());
        window.frame->move(area.topLeft());
    }
    window.frame->show();
    window.view->AttachLogFile();

    QPointer<CMainFrame> frame = window.frame;
    const int result = app.exec();
    // A frame still there (closed, its deletion not yet run) goes now, which
    // releases a worker that waits on the view.
    delete frame.data();
    AppState().logFile.SetViewWindow(nullptr);
    if (CVemoCheckerView::RunningWorkers() > 0) {
        // The window was closed during a run: the process ends with the
        // worker, as it would on Windows, without running static
        // destructors under the worker's feet.
        std::fflush(nullptr);
        std::_Exit(result);
    }
    return result;
}
