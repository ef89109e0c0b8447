// The program as the start-up tests run it: the real start-up
// (VemoCheckerMain) with test hooks around it, built only here. Nothing of
// this is in the program users get.
//
//   VEMO_TEST_CONSENT  how the consent dialog is answered once it shows:
//                      enter, escape, close (the close box), agree (a click
//                      on "同意する"), hide (it goes away without an
//                      answer); unset: it is left open.
//   VEMO_TEST_CONTROL  a directory: "dialog" and "main" are written there
//                      when the dialog and the main window show (title,
//                      focused control, default button); creating "start"
//                      there clicks 診断開始 (once), creating "close" closes
//                      the main window.
//   VEMO_TEST_SCENARIO the window's runs use that scenario's fake probes
//                      (tests/console/console_scenarios.h) instead of the
//                      network; unset: the window never starts a run here.
//   VEMO_SCREENSHOT_DIR  PNGs of the dialog and the main window go there.
//
// Message boxes are shown as usual; once up, each one is written to
// standard error as "BOX|<icon>|<caption>|<text>" and answered with OK.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <cstdio>
#include <cstdlib>

#include "console/console_scenarios.h"
#include "program/startup.h"
#include "support/message_box_answerer.h"
#include "window/consent_dialog.h"
#include "window/diagnosis_form.h"
#include "window/main_window.h"

namespace {

QString Env(const char* name) {
    return QString::fromLocal8Bit(qgetenv(name));
}

void WriteRecord(const QString& name, const QString& text) {
    const QString dir = Env("VEMO_TEST_CONTROL");
    if (dir.isEmpty()) {
        return;
    }
    QFile file(dir + "/" + name + ".tmp");
    if (file.open(QIODevice::WriteOnly)) {
        file.write(text.toUtf8());
        file.close();
        QFile::remove(dir + "/" + name);
        file.rename(dir + "/" + name);  // appears whole
    }
}

void Screenshot(QWidget* w, const QString& name) {
    const QString dir = Env("VEMO_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        w->grab().save(dir + "/" + name + ".png");
    }
}

void PrintBox(const AnsweredBox& box) {
    std::fprintf(stderr, "BOX|%d|%s|%s\n", static_cast<int>(box.icon),
                 box.caption.toUtf8().constData(), box.text.toUtf8().constData());
    std::fflush(stderr);
}

QString Describe(QWidget* window) {
    QWidget* focus = window->focusWidget();
    QString focusText = focus ? focus->property("text").toString() : QString();
    QString defaultText;
    for (QPushButton* b : window->findChildren<QPushButton*>()) {
        if (b->isDefault()) {
            defaultText = b->text();
        }
    }
    return "title=" + window->windowTitle() + "\nfocus=" + focusText + "\ndefault=" + defaultText +
           "\nicon=" + (window->windowIcon().isNull() ? "none" : "set") + "\n";
}

void Poll() {
    static bool dialogSeen = false;
    static bool mainSeen = false;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible()) {
            continue;
        }
        if (auto* dialog = qobject_cast<ConsentDialog*>(w); dialog != nullptr && !dialogSeen) {
            dialogSeen = true;
            WriteRecord("dialog", Describe(dialog));
            Screenshot(dialog, "consent_dialog");
            const QString how = Env("VEMO_TEST_CONSENT");
            QWidget* focus = dialog->focusWidget() ? dialog->focusWidget() : dialog;
            if (how == "enter") {
                QTest::keyClick(focus, Qt::Key_Return);
            } else if (how == "escape") {
                QTest::keyClick(focus, Qt::Key_Escape);
            } else if (how == "close") {
                dialog->close();
            } else if (how == "hide") {
                dialog->hide();
            } else if (how == "agree") {
                QTest::mouseClick(&dialog->agreeButton(), Qt::LeftButton);
            }
        } else if (auto* frame = qobject_cast<MainWindow*>(w)) {
            DiagnosisForm* view = &frame->form();
            if (!mainSeen) {
                mainSeen = true;
                const QString scenario = Env("VEMO_TEST_SCENARIO");
                if (!scenario.isEmpty()) {
                    view->controller().SetRun(ScenarioThreadProc(scenario.toStdString()));
                }
                WriteRecord("main", Describe(frame));
                Screenshot(frame, "main_window");
            }
            const QString dir = Env("VEMO_TEST_CONTROL");
            static bool started = false;
            if (!dir.isEmpty() && !started && !Env("VEMO_TEST_SCENARIO").isEmpty() &&
                QFile::exists(dir + "/start")) {
                started = true;
                QTest::mouseClick(&view->startButton(), Qt::LeftButton);
            }
            if (!dir.isEmpty() && QFile::exists(dir + "/close")) {
                frame->close();
            }
        }
    }
}

void InstallHooks() {
    static MessageBoxAnswerer boxes(&PrintBox);
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, &Poll);
    timer->start(20);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallHooks)

int main(int argc, char* argv[]) {
    return VemoCheckerMain(argc, argv, &RunWindow);
}
