#include "window/window_main.h"

#include <QApplication>
#include <QMetaObject>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

#include "app/app_state.h"
#include "platform/interrupt_signals.h"
#include "window/app_icon.h"
#include "window/diagnosis_controller.h"
#include "window/display_probe.h"
#include "window/window_front_end.h"

namespace {

// The window on a signal: every open window closes as its close box would
// close it (the consent dialog refuses, a message box is answered, the
// main window ends the program). The GUI thread.
void CloseEveryWindow() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible()) {
            window->close();
        }
    }
}

}  // namespace

int RunWindow(const char* program, int argc, char* argv[]) {
    // Qt aborts on a display that does not answer: say so as for none.
    const std::string deadDisplay = ProbeDisplay();
    if (!deadDisplay.empty()) {
        std::fprintf(stderr, "%s: no display: %s\n", program, deadDisplay.c_str());
        return kExitStartFailed;
    }

    InterruptSignals interrupts;  // before Qt starts any thread
    QApplication qtApp(argc, argv);
    QApplication::setApplicationName(QString::fromStdString(AppState().appName));
    QApplication::setDesktopFileName(QStringLiteral("vemochecker"));
    QApplication::setWindowIcon(AppIcon());
    InstallQtTranslation();

    int status;
    {
        StartupSequence sequence;
        WindowFrontEnd frontEnd;
        interrupts.Start([&sequence, gui = &qtApp](int signo) {
            sequence.OnInterrupt(signo);
            QMetaObject::invokeMethod(gui, &CloseEveryWindow, Qt::QueuedConnection);
        });
        status = sequence.Run(frontEnd);
        interrupts.Stop();
        if (sequence.interruptSignal() != 0) {
            status = 128 + sequence.interruptSignal();
        }
        if (DiagnosisController::RunsGoing() > 0) {
            // The window was closed during a run: the process ends with the
            // worker, without tearing down what it still uses. The claim
            // goes first, so a new start need not wait for the kernel.
            sequence.ReleaseClaim();
            std::fflush(nullptr);
            std::_Exit(status);
        }
    }
    return status;
}
