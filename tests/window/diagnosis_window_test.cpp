// The diagnosis window over the engine: runs started by the button and by
// the option menu, the lines they write, their ends, and the window itself.
#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFocusFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScrollBar>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>
#include <thread>

#include "app/app_state.h"
#include "log/log_file.h"
#include "platform/error.h"
#include "resources/resource_text.h"
#include "support/dark_scheme.h"
#include "support/message_box_answerer.h"
#include "support/temp_log.h"
#include "ui_test_support.h"
#include "window/diagnosis_form.h"
#include "window/main_window.h"

namespace {

const QString kRunning = QString::fromUtf8("診断中...");

std::string MissingText(unsigned id) {
    throw MissingTextError(id);
}

QString Text(unsigned id) {
    return QString::fromUtf8(LoadResourceText(id));
}

// What a screen reader is told of a verdict, for the life of the object:
// the last text announced on the accessibility bus where Qt announces,
// else the button's description.
class AnnouncementRecorder {
public:
    AnnouncementRecorder() {
#if VEMO_QT_ANNOUNCES
        Announced().clear();
        QAccessible::installUpdateHandler(&Record);
        QAccessible::setActive(true);
#endif
    }
    ~AnnouncementRecorder() {
#if VEMO_QT_ANNOUNCES
        QAccessible::installUpdateHandler(nullptr);
        QAccessible::setActive(false);
#endif
    }
    AnnouncementRecorder(const AnnouncementRecorder&) = delete;
    AnnouncementRecorder& operator=(const AnnouncementRecorder&) = delete;

    QString Told(QAccessibleInterface* button) const {
#if VEMO_QT_ANNOUNCES
        // Nothing is put where it would be said twice.
        if (!button->text(QAccessible::Description).isEmpty()) {
            return "description: " + button->text(QAccessible::Description);
        }
        return Announced().isEmpty() ? QString() : Announced().last();
#else
        return button->text(QAccessible::Description);
#endif
    }

private:
#if VEMO_QT_ANNOUNCES
    static QStringList& Announced() {
        static QStringList announced;
        return announced;
    }
    static void Record(QAccessibleEvent* event) {
        if (event->type() == QAccessible::Announcement) {
            Announced() << static_cast<QAccessibleAnnouncementEvent*>(event)->message();
        }
    }
#endif
};

}  // namespace

class DiagnosisWindowTest : public QObject {
    Q_OBJECT

    // One window per test, shown, over the fake engine.
    struct Window {
        QPointer<MainWindow> frame;
        DiagnosisForm* view = nullptr;

        explicit Window(FakeEngine& engine) {
            frame = new MainWindow(QString::fromStdString(WindowTitle(AppState().productVersion)),
                                   ProcessLog());
            view = &frame->form();
            view->controller().SetRun(FakeThreadProc(engine));
            frame->show();
        }
        ~Window() { delete frame.data(); }
        QString status() { return frame->statusText(); }
        QString result() { return view->resultBox().toPlainText(); }
        // No run: the button is back and the controller has signalled the end.
        bool idle() { return view->startButton().isEnabled() && !view->controller().running(); }
    };

    std::optional<TempLog> log_;

    // Waits until the run's worker is gone, whatever the test's outcome.
    static bool WorkersDone() {
        return QTest::qWaitFor([] { return DiagnosisController::RunsGoing() == 0; }, 10000);
    }

    // The user clicks the menu's first item.
    static void ChooseFirstItem(QMenu* menu) {
        QAction* item = menu->actions().first();
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    }

    // Presses the right button on the start button, then, once the menu is
    // up, lets `onMenu` act on it.
    static void RightPressWithMenu(DiagnosisForm* view, std::function<void(QMenu*)> onMenu) {
        QTimer::singleShot(0, [onMenu] {
            QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr);
            onMenu(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
        });
        QTest::mousePress(&view->startButton(), Qt::RightButton, {}, QPoint(10, 8));
        QTest::mouseRelease(&view->startButton(), Qt::RightButton, {}, QPoint(10, 8));
    }

private slots:
    void initTestCase() { AppState().productVersion = "1.4.3"; }
    void init() { log_.emplace(); }
    void cleanup() {
        QVERIFY(WorkersDone());
        log_.reset();
    }

    void idleWindowIsAsSpecified() {
        FakeEngine engine;
        Window w(engine);
        QVERIFY(w.view->startButton().isEnabled());
        QVERIFY(w.idle());
        QCOMPARE(w.status(), QString());
        QCOMPARE(w.result(), QString());
        QCOMPARE(w.view->cursor().shape(), Qt::ArrowCursor);
        QVERIFY(w.view->resultBox().isReadOnly());
        QCOMPARE(w.view->resultBox().verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(w.view->resultBox().palette().color(QPalette::Base), QColor(Qt::white));
        QCOMPARE(w.view->resultBox().maximumBlockCount(), 0);
        QVERIFY(w.view->startButton().isDefault());
    }

    void frameHasTitleNoMenuAndFixedSize() {
        FakeEngine engine;
        Window w(engine);
        QCOMPARE(w.frame->windowTitle(), QString::fromUtf8("vemo/tavi導入診断ツール (ver1.4.3)"));

        QVERIFY(w.frame->findChildren<QMenuBar*>().isEmpty());
        QTest::keyClick(w.frame, Qt::Key_F, Qt::AltModifier);
        QCOMPARE(QApplication::activePopupWidget(), nullptr);

        const Qt::WindowFlags flags = w.frame->windowFlags();
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(flags & Qt::WindowTitleHint);
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QCOMPARE(w.frame->minimumSize(), w.frame->maximumSize());
        QCOMPARE(w.frame->size(), w.frame->minimumSize());

        // The form in the pixels of its dialog units in IPAPGothic at 13
        // pixels (8 x 14 pixels per 4 x 8 units), the frame is the form over
        // the status bar, nothing more.
        const QSize form(508, 215);
        QCOMPARE(w.view->font().family(), QString("IPAPGothic"));
        QCOMPARE(w.view->font().pixelSize(), 13);
        QCOMPARE(w.view->size(), form);
        QCOMPARE(w.view->startButton().geometry(), QRect(22, 21, 86, 32));
        QCOMPARE(w.view->resultBox().geometry(), QRect(102, 63, 378, 138));
        QCOMPARE(w.frame->width(), form.width());
        QCOMPARE(w.frame->height(), form.height() + w.frame->statusBar()->height());
        QCOMPARE(w.frame->statusBar()->geometry().top(), form.height());
        QVERIFY(w.frame->statusBar()->height() > 0);
    }

    void emptyProductVersionEndsTitleWithVer() {
        AppState().productVersion = "";
        FakeEngine engine;
        Window w(engine);
        AppState().productVersion = "1.4.3";
        QVERIFY(w.frame->windowTitle().endsWith("ver)"));
        QCOMPARE(w.frame->windowTitle(), QString::fromUtf8("vemo/tavi導入診断ツール (ver)"));
    }

    void statusBarIsOneBoldSunkenPane() {
        FakeEngine engine;
        Window w(engine);
        QStatusBar* bar = w.frame->statusBar();
        QLabel& pane = w.frame->statusPane();
        QVERIFY(bar->font().bold());
        QVERIFY(pane.font().bold());
        // 70 % of the frame's font height, truncated.
        QCOMPARE(bar->font().pixelSize(), static_cast<int>(w.frame->font().pixelSize() * 0.7));
        QCOMPARE(pane.frameShadow(), QFrame::Sunken);
        QVERIFY(pane.frameShape() != QFrame::NoFrame);
        QVERIFY(pane.width() >= bar->width() - 12);
        QVERIFY(!bar->isSizeGripEnabled());
    }

    // Qt's status tips and the idle texts it would show never reach the bar:
    // it shows the form's text alone.
    void statusTipsNeverReachTheStatusBar() {
        FakeEngine engine;
        Window w(engine);
        QStatusTipEvent tip("a status tip");
        QApplication::sendEvent(&w.view->startButton(), &tip);
        QCOMPARE(w.status(), QString());
        QCOMPARE(w.frame->statusBar()->currentMessage(), QString());
        emit w.view->statusTextChanged("old");
        QApplication::sendEvent(&w.view->startButton(), &tip);
        QCOMPARE(w.status(), QString("old"));
    }

    // A run's internal error: the box is up before the run goes on, and its
    // next line and its end come after the OK, as the run reported them.
    void internalErrorBoxComesBeforeTheRunGoesOn() {
        FakeEngine engine;
        Window w(engine);
        QString resultWhileBoxUp;
        bool idleWhileBoxUp = true;
        MessageBoxAnswerer boxes([&](const AnsweredBox&) {
            resultWhileBoxUp = w.result();
            idleWhileBoxUp = w.idle();
        });
        w.view->controller().SetRun([](DiagnosisEvents& events, bool) {
            events.LineShown("before", std::nullopt);
            events.InternalError(0x20000102);
            events.LineShown("after", std::nullopt);
            RunReport report;
            report.end = RunEnd::kVerdict;
            events.RunEnded(report);
        });
        w.view->StartDiagnosis(false);
        QTRY_VERIFY(w.idle());
        QVERIFY(WorkersDone());
        QCOMPARE(boxes.boxes().size(), size_t{1});
        QCOMPARE(boxes.boxes()[0].text, QString("Internal Error (0x20000102)"));
        QCOMPARE(boxes.boxes()[0].caption, QString("vemochecker"));
        QCOMPARE(boxes.boxes()[0].icon, QMessageBox::Critical);
        QVERIFY(boxes.boxes()[0].modal);
        QCOMPARE(boxes.boxes()[0].parent, static_cast<QWidget*>(w.view));
        QCOMPARE(resultWhileBoxUp, QString("before\n"));
        QVERIFY(!idleWhileBoxUp);
        QCOMPARE(w.result(), QString("before\nafter\n"));
    }

    // The controller keeps what the last run found, as the run's end
    // carried it.
    void controllerKeepsTheRunsReport() {
        FakeEngine engine;
        Window w(engine);
        QVERIFY(!w.view->controller().lastReport());
        QTest::mouseClick(&w.view->startButton(), Qt::LeftButton);
        QTRY_VERIFY(w.idle());
        const std::optional<RunReport>& report = w.view->controller().lastReport();
        QVERIFY(report);
        QVERIFY(report->end == RunEnd::kVerdict);
        QVERIFY(report->basic == BasicVerdict::kCanIntroduce);
        QVERIFY(report->remoteAccess == RemoteAccessVerdict::kAvailable);
        QVERIFY(report->favourable);
    }

    // Idle -> Running -> Idle: what the window shows in each state.
    void basicRunGoesRunningThenIdle() {
        FakeEngine engine;
        engine.gate = std::make_shared<Gate>();
        Window w(engine);

        QTest::mouseClick(&w.view->startButton(), Qt::LeftButton);
        QTRY_VERIFY(engine.gate->reached());
        QVERIFY(!w.view->startButton().isEnabled());
        QVERIFY(!w.idle());
        QCOMPARE(w.status(), kRunning);
        // Qt's status tips never take the bar's text.
        QStatusTipEvent tip("a status tip");
        QApplication::sendEvent(&w.view->resultBox(), &tip);
        QCOMPARE(w.status(), kRunning);
        QCOMPARE(w.view->cursor().shape(), Qt::WaitCursor);
        QCOMPARE(w.view->resultBox().viewport()->cursor().shape(), Qt::WaitCursor);
        QCOMPARE(w.view->startButton().cursor().shape(), Qt::WaitCursor);
        // The line is queued to the GUI thread: the worker does not wait.
        QTRY_COMPARE(w.result(), Text(IDS_HEADING_BASIC) + "\n");
        // A second click on the disabled button starts nothing.
        QTest::mouseClick(&w.view->startButton(), Qt::LeftButton);

        engine.gate->Open();
        QTRY_VERIFY(w.idle());
        QVERIFY(w.view->startButton().isEnabled());
        QCOMPARE(w.status(), QString());
        QCOMPARE(w.view->cursor().shape(), Qt::ArrowCursor);
        QVERIFY(w.view->resultBox().viewport()->cursor().shape() != Qt::WaitCursor);
        QCOMPARE(engine.basicRuns.load(), 1);
        QCOMPARE(w.result(), Text(IDS_HEADING_BASIC) + "\n" + Text(IDS_CAN_INTRODUCE) + "\n\n" +
                                 Text(IDS_HEADING_OPTION) + "\n" + Text(IDS_RAS_OK) + "\n");
        QVERIFY(log_->bytes().find("[info]Diagnosis thread is finished.\r\n") != std::string::npos);

        // The lines stay until the next start clears them.
        QTest::qWait(50);
        QVERIFY(w.result().startsWith(Text(IDS_HEADING_BASIC)));
    }

    // The keyboard alone: Space or Enter on the focused start button starts
    // a run, does nothing while it runs, and starts the next one after it,
    // when the focus is back on the button.
    void keyboardStartsRunsBeforeDuringAndAfter_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Space") << int(Qt::Key_Space);
        QTest::newRow("Enter") << int(Qt::Key_Return);
    }
    void keyboardStartsRunsBeforeDuringAndAfter() {
        QFETCH(int, key);
        FakeEngine engine;
        engine.gate = std::make_shared<Gate>();
        Window w(engine);
        w.frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.frame));
        w.view->startButton().setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), &w.view->startButton());

        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QTRY_VERIFY(engine.gate->reached());
        // Running: the disabled button gave its focus away; keys start nothing.
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus != &w.view->startButton());
        QTest::keyClick(focus != nullptr ? focus : w.frame.data(), Qt::Key(key));
        QTest::keyClick(w.frame.data(), Qt::Key(key));
        engine.gate->Open();
        QTRY_VERIFY(w.idle());
        QCOMPARE(engine.basicRuns.load(), 1);

        // Finished: the focus is back, and the same key starts the next run.
        QCOMPARE(QApplication::focusWidget(), &w.view->startButton());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QTRY_COMPARE(engine.basicRuns.load(), 2);
        QTRY_VERIFY(w.idle());
        QCOMPARE(QApplication::focusWidget(), &w.view->startButton());
    }

    // Under a dark colour scheme (light text on dark fields) the white result
    // box keeps dark text: the verdict stays readable, idle and running.
    void resultBoxIsReadableInADarkScheme() {
        const QPalette saved = QApplication::palette();
        QApplication::setPalette(DarkPalette());
        FakeEngine engine;
        engine.gate = std::make_shared<Gate>();
        Window w(engine);
        QTest::mouseClick(&w.view->startButton(), Qt::LeftButton);
        QTRY_VERIFY(engine.gate->reached());
        QTRY_VERIFY(!w.result().isEmpty());  // the heading, queued to the GUI thread
        const BoxPixels running = CountBoxPixels(w.view->resultBox().viewport()->grab().toImage());
        engine.gate->Open();
        QTRY_VERIFY(w.idle());
        w.frame->grab().save(ScreenshotPath("dark_scheme_run.png"));
        const BoxPixels idle = CountBoxPixels(w.view->resultBox().viewport()->grab().toImage());
        QApplication::setPalette(saved);
        for (const BoxPixels& box : {running, idle}) {
            QVERIFY2(box.white > box.total / 2, "the box is not white");
            QVERIFY2(box.dark > 50, "no dark text in the box");
        }
        // The finished run has more lines, so more text than the heading alone.
        QVERIFY(idle.dark > running.dark);
    }

    // A run without a verdict, in either mode: logged, then the window goes.
    void terminatedRunClosesTheWindow_data() {
        QTest::addColumn<bool>("remoteAccess");
        QTest::newRow("basic") << false;
        QTest::newRow("remote access") << true;
    }
    void terminatedRunClosesTheWindow() {
        QFETCH(bool, remoteAccess);
        FakeEngine engine;
        engine.nameResolution = -1;
        engine.optionResult = false;
        Window w(engine);
        if (remoteAccess) {
            RightPressWithMenu(w.view, [](QMenu* menu) { ChooseFirstItem(menu); });
        } else {
            QTest::mouseClick(&w.view->startButton(), Qt::LeftButton);
        }
        QTRY_VERIFY(w.frame.isNull());
        QCOMPARE(engine.optionRuns.load(), remoteAccess ? 1 : 0);
        QCOMPARE(engine.basicRuns.load(), remoteAccess ? 0 : 1);
        const std::string bytes = log_->bytes();
        QVERIFY(bytes.find("[info]Diagnosis thread is terminated.\r\n") != std::string::npos);
        QVERIFY(bytes.find("finished") == std::string::npos);
    }

    void failureSettingStatusTextClosesAfterTheBox() {
        MessageBoxAnswerer boxes;
        FakeEngine engine;
        Window w(engine);
        w.view->SetTextLoader(&MissingText);
        QTest::mouseClick(&w.view->startButton(), Qt::LeftButton);
        QTRY_VERIFY(w.frame.isNull());
        QCOMPARE(boxes.boxes().size(), size_t{1});
        const AnsweredBox box = boxes.boxes()[0];
        QCOMPARE(box.text, QString("Internal Error (0x20000101)"));
        QCOMPARE(box.caption, QString("vemochecker"));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QVERIFY(box.modal);
        QVERIFY(box.parent != nullptr);  // owned by the view
        QCOMPARE(engine.basicRuns.load(), 0);
        QCOMPARE(DiagnosisController::RunsGoing(), 0);
    }

    // No thread: back to Idle at once, then the box says why.
    void workerThatCannotStartReturnsToIdle() {
        MessageBoxAnswerer boxes;
        FakeEngine engine;
        Window w(engine);
        w.view->controller().SetThreadStarter([](QThread&) { return false; });
        w.view->StartDiagnosis(true);
        QVERIFY(w.idle());
        QVERIFY(w.view->startButton().isEnabled());
        QCOMPARE(w.status(), QString());
        QCOMPARE(w.view->cursor().shape(), Qt::ArrowCursor);
        QVERIFY(!w.frame.isNull());
        QCOMPARE(boxes.boxes().size(), size_t{1});
        QCOMPARE(boxes.boxes()[0].text, QString("Internal Error (0x0000000b)"));
    }

    // A log file that fails at the end of a run: the view is idle anyway
    // and the next click runs the basic diagnosis.
    void finishedWithUnwritableLogStillReturnsToIdle() {
        MessageBoxAnswerer boxes;
        FakeEngine engine;
        const std::string badPath = log_->path() + ".d/none/vemochecker.log";
        engine.beforeOptionEnd = [&] { ProcessLog().SetPath(badPath.c_str()); };
        Window w(engine);
        w.view->StartDiagnosis(true);
        QTRY_VERIFY(w.idle());
        QVERIFY(WorkersDone());
        QVERIFY(w.view->startButton().isEnabled());
        QCOMPARE(w.view->cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(boxes.boxes().size(), size_t{1});
        QCOMPARE(boxes.boxes()[0].text, QString("Internal Error (0x20000100)"));
    }

    void rightPressOpensMenuAndItemStartsRemoteAccessRun() {
        FakeEngine engine;
        engine.optionGate = std::make_shared<Gate>();
        Window w(engine);
        QPoint menuPos;
        QStringList items;
        RightPressWithMenu(w.view, [&](QMenu* menu) {
            menuPos = menu->pos();
            for (QAction* action : menu->actions()) {
                items << action->text();
            }
            ChooseFirstItem(menu);
        });
        QCOMPARE(items, QStringList{QString::fromUtf8("リモートアクセスのチェック")});
        // At the pointer: the menu's top left is where the button was pressed.
        QCOMPARE(menuPos, w.view->startButton().mapToGlobal(QPoint(10, 8)));

        QTRY_VERIFY(engine.optionGate->reached());
        QVERIFY(engine.modeSeenByOption);
        QVERIFY(w.view->controller().remoteAccessMode());
        QVERIFY(!w.view->startButton().isEnabled());
        QCOMPARE(w.status(), kRunning);
        // The disabled button opens no menu during the run.
        QTest::mousePress(&w.view->startButton(), Qt::RightButton, {}, QPoint(10, 8));
        QCOMPARE(QApplication::activePopupWidget(), nullptr);
        engine.optionGate->Open();
        QTRY_VERIFY(w.idle());
        QCOMPARE(w.result(), Text(IDS_HEADING_OPTION) + "\n" + Text(IDS_RAS_OPTION_MAPPING) + "\n");
        QCOMPARE(engine.basicRuns.load(), 0);
        QVERIFY(WorkersDone());

        // The next left click runs the basic diagnosis.
        QTest::mouseClick(&w.view->startButton(), Qt::LeftButton);
        QTRY_COMPARE(engine.basicRuns.load(), 1);
        QTRY_VERIFY(w.idle());
        QCOMPARE(engine.optionRuns.load(), 1);
        QVERIFY(w.result().startsWith(Text(IDS_HEADING_BASIC)));
    }

    void escapeClosesMenuAndNothingRuns() {
        FakeEngine engine;
        Window w(engine);
        RightPressWithMenu(w.view, [](QMenu* menu) { QTest::keyClick(menu, Qt::Key_Escape); });
        QTRY_COMPARE(QApplication::activePopupWidget(), nullptr);
        QTest::qWait(50);
        QVERIFY(w.idle());
        QCOMPARE(engine.basicRuns.load() + engine.optionRuns.load(), 0);
    }

    // The context-menu key and Shift+F10 open the menu under the button with
    // its item selected; Enter chooses it, Escape closes it.
    void keyboardOpensMenuBelowButton_data() {
        QTest::addColumn<bool>("contextMenuKey");
        QTest::addColumn<bool>("choose");
        QTest::newRow("context-menu key, Enter") << true << true;
        QTest::newRow("Shift+F10, Enter") << false << true;
        QTest::newRow("Shift+F10, Escape") << false << false;
    }
    void keyboardOpensMenuBelowButton() {
        QFETCH(bool, contextMenuKey);
        QFETCH(bool, choose);
        FakeEngine engine;
        Window w(engine);
        OptionMenuButton& button = w.view->startButton();
        button.setFocus();
        if (contextMenuKey) {
            QContextMenuEvent byKey(QContextMenuEvent::Keyboard, QPoint(5, 5),
                                    button.mapToGlobal(QPoint(5, 5)));
            QApplication::sendEvent(&button, &byKey);
        } else {
            QTest::keyClick(&button, Qt::Key_F10, Qt::ShiftModifier);
        }
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu != nullptr);
        QCOMPARE(menu->pos(), button.mapToGlobal(QPoint(0, button.height())));
        QVERIFY(menu->activeAction() != nullptr);
        QTest::keyClick(menu, choose ? Qt::Key_Return : Qt::Key_Escape);
        QTRY_COMPARE(QApplication::activePopupWidget(), nullptr);
        if (choose) {
            QTRY_COMPARE(engine.optionRuns.load(), 1);
        } else {
            QTest::qWait(50);
            QCOMPARE(engine.optionRuns.load(), 0);
        }
        QTRY_VERIFY(w.idle());
        QCOMPARE(engine.basicRuns.load(), 0);
    }

    // What a screen reader finds: the named, labelled result box; the menu
    // and its item under the button, the item's action starting the check
    // only while the button is enabled; after a run, the verdict, announced
    // where Qt can announce, else as the button's description.
    void screenReaderFindsEveryControl() {
        AnnouncementRecorder announced;
        FakeEngine engine;
        engine.optionGate = std::make_shared<Gate>();
        Window w(engine);
        QAccessibleInterface* box = QAccessible::queryAccessibleInterface(&w.view->resultBox());
        QCOMPARE(box->text(QAccessible::Name), QString::fromUtf8("診断結果："));
        const auto labels = box->relations(QAccessible::Label);
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels[0].first->text(QAccessible::Name), QString::fromUtf8("診断結果："));
        QCOMPARE(QAccessible::queryAccessibleInterface(w.frame.data())->role(),
                 QAccessible::Window);

        QAccessibleInterface* button =
            QAccessible::queryAccessibleInterface(&w.view->startButton());
        QCOMPARE(button->role(), QAccessible::Button);
        QCOMPARE(button->text(QAccessible::Name), QString::fromUtf8("診断開始"));
        QVERIFY(button->state().defaultButton);
        QCOMPARE(button->childCount(), 1);
        QAccessibleInterface* menu = button->child(0);
        QCOMPARE(menu->text(QAccessible::Name), QString::fromUtf8("オプション"));
        QCOMPARE(button->indexOfChild(menu), 0);
        QCOMPARE(menu->childCount(), 1);
        QAccessibleInterface* item = menu->child(0);
        QCOMPARE(item->text(QAccessible::Name), QString::fromUtf8("リモートアクセスのチェック"));
        QAccessibleActionInterface* press = item->actionInterface();
        QVERIFY(press != nullptr);
        press->doAction(QAccessibleActionInterface::pressAction());
        QTRY_VERIFY(engine.optionGate->reached());
        QVERIFY(w.view->startButton().accessibleDescription().isEmpty());
        // Running: the item's action starts nothing more.
        press->doAction(QAccessibleActionInterface::pressAction());
        engine.optionGate->Open();
        QTRY_VERIFY(w.idle());
        QCOMPARE(engine.optionRuns.load(), 1);
        QCOMPARE(announced.Told(button), w.result());
        QVERIFY(!w.result().isEmpty());

        // The button's own action starts the basic diagnosis; its verdict
        // replaces the last one.
        button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(engine.basicRuns.load(), 1);
        QTRY_VERIFY(w.idle());
        QVERIFY(w.result().startsWith(Text(IDS_HEADING_BASIC)));
        QCOMPARE(announced.Told(button), w.result());
    }

    // The focus frame shows from the first key on, and moves with the focus;
    // Ctrl+W closes the window as its close box does.
    void keysShowTheFocusAndCloseTheWindow() {
        FakeEngine engine;
        Window w(engine);
        w.frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.frame));
        w.view->startButton().setFocus();
        auto frame = [&] {
            QFocusFrame* f = w.frame->findChild<QFocusFrame*>();
            return f != nullptr && f->isVisible() ? f->widget() : nullptr;
        };
        QCOMPARE(frame(), nullptr);
        QTest::keyClick(&w.view->startButton(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), &w.view->resultBox());
        QCOMPARE(frame(), &w.view->resultBox());
        QTest::keyClick(&w.view->resultBox(), Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(frame(), &w.view->startButton());
        QTest::keyClick(&w.view->startButton(), Qt::Key_W, Qt::ControlModifier);
        QTRY_VERIFY(w.frame.isNull());
    }

    // Sent from the worker one after another: all there, in order.
    void linesFromWorkerArriveInOrder() {
        FakeEngine engine;
        QString expected = Text(IDS_HEADING_BASIC) + "\n" + Text(IDS_CAN_INTRODUCE) + "\n\n" +
                           Text(IDS_HEADING_OPTION) + "\n";
        for (int i = 0; i < 300; ++i) {
            engine.extraLines.push_back("line " + std::to_string(i));
            expected += QString("line %1\n").arg(i);
        }
        expected += Text(IDS_RAS_OK) + "\n";
        Window w(engine);
        QTest::mouseClick(&w.view->startButton(), Qt::LeftButton);
        QTRY_VERIFY(w.idle());
        QCOMPARE(w.result(), expected);
        // The box follows the text: its last line is in view.
        QScrollBar* bar = w.view->resultBox().verticalScrollBar();
        QCOMPARE(bar->value(), bar->maximum());
    }

    // The user's selection is lost, the line goes to the end; a line shown
    // on the GUI thread is handled the same; no undo history builds up.
    void lineAppendedDuringSelectionGoesToTheEnd() {
        FakeEngine engine;
        Window w(engine);
        DiagnosisController& controller = w.view->controller();
        emit controller.lineShown("first\n");
        emit controller.lineShown("second\n");
        QTextCursor selection = w.view->resultBox().textCursor();
        selection.setPosition(0);
        selection.setPosition(5, QTextCursor::KeepAnchor);
        w.view->resultBox().setTextCursor(selection);
        QCOMPARE(w.view->resultBox().textCursor().selectedText(), QString("first"));

        std::thread worker([&controller] {
            emit controller.lineShown(QString::fromStdString(ShownLineText("third\r\nfourth")));
        });
        QTRY_VERIFY(w.result().endsWith("fourth\n"));
        worker.join();
        QCOMPARE(w.result(), QString("first\nsecond\nthird\nfourth\n"));
        QVERIFY(!w.view->resultBox().textCursor().hasSelection());
        QCOMPARE(w.view->resultBox().textCursor().position(), w.result().size());
        QVERIFY(!w.view->resultBox().document()->isUndoAvailable());
    }

    // A view closed in the middle of a run: the worker's next send is not
    // answered and does not wait forever.
    void windowClosedDuringRunReleasesTheWorker() {
        FakeEngine engine;
        engine.gate = std::make_shared<Gate>();
        auto w = std::make_unique<Window>(engine);
        QTest::mouseClick(&w->view->startButton(), Qt::LeftButton);
        QTRY_VERIFY(engine.gate->reached());
        w->frame->close();
        QTRY_VERIFY(w->frame.isNull());
        engine.gate->Open();
        QVERIFY(WorkersDone());
        w.reset();
    }

    void screenshots() {
        FakeEngine engine;
        Window w(engine);
        w.frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(w.frame));
        const QString idle = ScreenshotPath("idle_window.png");
        QVERIFY(w.frame->grab().save(idle));

        engine.extraLines = {"", LoadResourceText(IDS_RAS_OPTION_TCP443_ALIAS)};
        QTest::mouseClick(&w.view->startButton(), Qt::LeftButton);
        QTRY_VERIFY(w.idle());
        const QString finished = ScreenshotPath("finished_run.png");
        QVERIFY(w.frame->grab().save(finished));

        // The running state, with its status text.
        engine.gate = std::make_shared<Gate>();
        QTest::mouseClick(&w.view->startButton(), Qt::LeftButton);
        QTRY_VERIFY(engine.gate->reached());
        QTRY_VERIFY(!w.result().isEmpty());
        QVERIFY(w.frame->grab().save(ScreenshotPath("running_window.png")));
        engine.gate->Open();
        QTRY_VERIFY(w.idle());
    }
};

QTEST_MAIN(DiagnosisWindowTest)
#include "diagnosis_window_test.moc"
