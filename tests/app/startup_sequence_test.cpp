// The start-up sequence with the window front end and the consent dialog
// in-process, on Qt's offscreen platform: the dialog's keys, focus and look,
// and every way start-up ends, with the socket library, the consent and the
// main window stood in for where a failure has to be made. Runs under
// private-shm-run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QAccessible>
#include <QApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QtTest/QTest>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>

#include "app/app_state.h"
#include "app/startup_sequence.h"
#include "log/log_file.h"
#include "platform/error.h"
#include "resources/terms_text.h"
#include "support/dark_scheme.h"
#include "support/message_box_answerer.h"
#include "support/recorders.h"
#include "support/temp_dir.h"
#include "window/app_icon.h"
#include "window/consent_dialog.h"
#include "window/main_window.h"
#include "window/window_front_end.h"

namespace {

const std::string kHeader = "#\r\n# This is vemochecker for vemo-box-mini log file\r\n#\r\n";

// Runs `action` on the dialog once its modal loop runs.
void WhenShown(std::function<void(ConsentDialog&)> action) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        if (auto* dialog = dynamic_cast<ConsentDialog*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            action(*dialog);
        }
    });
    timer->start(10);
}

QWidget* FocusOf(ConsentDialog& d) {
    return d.focusWidget() ? d.focusWidget() : &d;
}

}  // namespace

TEST(ConsentDialog, OnlyAgreeAccepts) {
    struct Case {
        const char* what;
        std::function<void(ConsentDialog&)> act;
        bool agreed;
    };
    const Case cases[] = {
        {"Enter right away", [](ConsentDialog& d) { QTest::keyClick(FocusOf(d), Qt::Key_Return); },
         false},
        {"Escape", [](ConsentDialog& d) { QTest::keyClick(FocusOf(d), Qt::Key_Escape); }, false},
        {"close box", [](ConsentDialog& d) { d.close(); }, false},
        {"同意しない",
         [](ConsentDialog& d) { QTest::mouseClick(&d.refuseButton(), Qt::LeftButton); }, false},
        {"同意する", [](ConsentDialog& d) { QTest::mouseClick(&d.agreeButton(), Qt::LeftButton); },
         true},
        {"Tab into the terms, then Enter",
         [](ConsentDialog& d) {
             QTest::keyClick(FocusOf(d), Qt::Key_Tab);
             QTest::keyClick(FocusOf(d), Qt::Key_Return);
         },
         false},
        {"Tab past the terms to 同意する, then Enter",
         [](ConsentDialog& d) {
             QTest::keyClick(FocusOf(d), Qt::Key_Tab);
             QTest::keyClick(FocusOf(d), Qt::Key_Tab);
             QTest::keyClick(FocusOf(d), Qt::Key_Return);
         },
         true},
        // Gone without an answer: not an agreement.
        {"hidden", [](ConsentDialog& d) { d.hide(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConsentDialog dialog;
        WhenShown(c.act);
        EXPECT_EQ(dialog.Ask(), c.agreed);
    }
}

TEST(ConsentDialog, FocusTitleTermsAndLook) {
    AppState().productVersion = "1.4.3";
    ConsentDialog dialog;
    QString focusText;
    QStringList tabStops;
    bool termsReadOnly = false;
    QColor termsBase;
    QString termsText;
    QString title;
    bool iconSet = false;
    bool refuseIsDefault = false;
    bool termsScrolled = false;
    QString termsName;
    WhenShown([&](ConsentDialog& d) {
        focusText = FocusOf(d)->property("text").toString();
        refuseIsDefault = d.refuseButton().isDefault();
        // Tab stops in the terms box, which scrolls with the keys.
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(FocusOf(d), Qt::Key_Tab);
            tabStops << FocusOf(d)->metaObject()->className() + QString(":") +
                            FocusOf(d)->property("text").toString();
        }
        QTest::keyClick(&d.termsBox(), Qt::Key_PageDown);
        termsScrolled = d.termsBox().verticalScrollBar()->value() > 0;
        termsName = QAccessible::queryAccessibleInterface(&d.termsBox())->text(QAccessible::Name);
        termsReadOnly = d.termsBox().isReadOnly();
        termsBase = d.termsBox().palette().color(QPalette::Base);
        termsText = d.termsBox().toPlainText();
        title = d.windowTitle();
        iconSet = !d.windowIcon().isNull();
        if (const char* dir = std::getenv("VEMO_SCREENSHOT_DIR")) {
            d.grab().save(QString::fromLocal8Bit(dir) + "/consent_dialog_inprocess.png");
        }
        d.reject();
    });
    dialog.Ask();
    EXPECT_EQ(focusText, "同意しない");
    EXPECT_EQ(tabStops, QStringList({"QPlainTextEdit:", "QPushButton:同意する",
                                     "QPushButton:同意しない", "QPlainTextEdit:"}));
    EXPECT_TRUE(termsScrolled);
    EXPECT_EQ(termsName,
              "本ツールをご利用いただく前に、以下の内容に同意していただく必要があります。");
    EXPECT_TRUE(refuseIsDefault);
    EXPECT_TRUE(termsReadOnly);
    EXPECT_EQ(termsBase, QColor(255, 255, 255));
    QString expected = QString::fromUtf8(kTermsText.data(), qsizetype(kTermsText.size()));
    expected.replace("\r\n", "\n");
    EXPECT_EQ(termsText, expected);
    EXPECT_EQ(title, "vemo/tavi導入診断ツール (ver1.4.3)");
    EXPECT_TRUE(iconSet);
}

// Under a dark colour scheme (light text on dark fields) the white terms
// box keeps dark text: the terms stay readable.
TEST(ConsentDialog, TermsAreReadableInADarkScheme) {
    const QPalette saved = QApplication::palette();
    QApplication::setPalette(DarkPalette());
    ConsentDialog dialog;
    BoxPixels box;
    WhenShown([&box](ConsentDialog& d) {
        box = CountBoxPixels(d.termsBox().viewport()->grab().toImage());
        if (const char* dir = std::getenv("VEMO_SCREENSHOT_DIR")) {
            d.grab().save(QString::fromLocal8Bit(dir) + "/consent_dialog_dark.png");
        }
        d.reject();
    });
    dialog.Ask();
    QApplication::setPalette(saved);
    EXPECT_GT(box.white, box.total / 2) << "the terms box is not white";
    EXPECT_GT(box.dark, box.total / 50) << "no dark text in the terms box";
}

// Qt's own texts in the program's language: the result box's context menu.
TEST(QtTranslation, ContextMenuIsJapanese) {
    ASSERT_TRUE(InstallQtTranslation()) << "qt6-translations-l10n is not installed";
    QPlainTextEdit box;
    box.setReadOnly(true);
    box.setPlainText("x");
    std::unique_ptr<QMenu> menu(box.createStandardContextMenu());
    QStringList texts;
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator()) {
            texts << action->text();
        }
    }
    ASSERT_FALSE(texts.isEmpty());
    for (const QString& text : texts) {
        EXPECT_FALSE(text.contains("Copy") || text.contains("Select All")) << text.toStdString();
    }
    EXPECT_TRUE(texts.join(" ").contains(QString::fromUtf8("コピー")))
        << texts.join(" ").toStdString();
}

TEST(ConsentDialog, EmptyVersionTitleEndsInVer) {
    AppState().productVersion.clear();
    ConsentDialog dialog;
    QString title;
    WhenShown([&](ConsentDialog& d) {
        title = d.windowTitle();
        d.reject();
    });
    dialog.Ask();
    EXPECT_TRUE(title.endsWith("(ver)")) << title.toStdString();
}

TEST(LogFilePath, TemporaryDirectoryOrTheUsersOwn) {
    const std::string perUser =
        "/tmp/vemochecker-" + std::to_string(geteuid()) + "/vemochecker.log";
    struct Case {
        const char* tmpdir;  // null: unset
        const char* path;
    };
    const Case cases[] = {
        {nullptr, perUser.c_str()},
        {"", perUser.c_str()},
        {"relative/dir", perUser.c_str()},
        {"/var/tmp/u", "/var/tmp/u/vemochecker.log"},
        {"/var/tmp/u/", "/var/tmp/u/vemochecker.log"},
    };
    const char* saved = std::getenv("TMPDIR");
    std::string keep = saved ? saved : "";
    for (const Case& c : cases) {
        if (c.tmpdir) {
            setenv("TMPDIR", c.tmpdir, 1);
        } else {
            unsetenv("TMPDIR");
        }
        EXPECT_EQ(StartupSequence::LogFilePath("vemochecker"), c.path)
            << (c.tmpdir ? c.tmpdir : "unset");
    }
    if (saved) {
        setenv("TMPDIR", keep.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
}

namespace {

// The window front end with the consent and the main window stood in for.
class TestFrontEnd : public WindowFrontEnd {
public:
    explicit TestFrontEnd(StartupSequence& sequence) : sequence_(sequence) {}

    bool consent = true;
    bool windowResult = true;
    bool windowThrows = false;
    int signalWhileCreating = 0;  // a signal that comes while the window is made
    int consentCalls = 0;
    int windowCalls = 0;
    int runCalls = 0;
    // What the main window was when the run began.
    bool windowVisible = false;
    std::string windowTitle;

    bool AskConsent() override {
        ++consentCalls;
        return consent;
    }
    // Instead of the event loop: the window as the user gets it, closed.
    int Run() override {
        ++runCalls;
        if (mainWindow() != nullptr) {
            windowVisible = mainWindow()->isVisible();
            windowTitle = mainWindow()->windowTitle().toStdString();
            mainWindow()->close();
        }
        return 0;
    }

protected:
    MainWindow* CreateMainWindow() override {
        ++windowCalls;
        if (signalWhileCreating != 0) {
            sequence_.OnInterrupt(signalWhileCreating);
        }
        if (windowThrows) {
            throw OutOfMemory();
        }
        return windowResult ? WindowFrontEnd::CreateMainWindow() : nullptr;
    }

private:
    StartupSequence& sequence_;
};

class AppStartUp : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* old = getenv("TMPDIR")) {
            oldTmpdir_ = old;
        }
        setenv("TMPDIR", dir_.c_str(), 1);
        logPath_ = dir_ + "/vemochecker.log";
        std::ofstream(logPath_, std::ios::binary) << "previous\r\n";
    }
    void TearDown() override {
        // The next test's temporary directory must not be made in this one.
        if (oldTmpdir_) {
            setenv("TMPDIR", oldTmpdir_->c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }
    TempDir tempDir_{"vemo-app"};
    std::string dir_ = tempDir_.path();
    std::string logPath_;
    std::optional<std::string> oldTmpdir_;
};

}  // namespace

TEST_F(AppStartUp, EachEndLeavesTheLogAsFarAsItGot) {
    struct Case {
        const char* what;
        std::function<void(TestFrontEnd&)> setUp;
        int status;
        int windowCalls;
        std::string log;  // "previous" = untouched
        bool pipesIgnored;  // a peer's close can no longer end the process
    };
    const std::string previous = "previous\r\n";
    const Case cases[] = {
        {"refused terms", [](TestFrontEnd& f) { f.consent = false; }, 1, 0, previous, false},
        {"frame cannot be created", [](TestFrontEnd& f) { f.windowResult = false; }, 1, 1,
         kHeader, true},
        {"runs", [](TestFrontEnd&) {}, 0, 1, kHeader, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(logPath_, std::ios::binary | std::ios::trunc) << previous;
        MessageBoxAnswerer boxes;
        signal(SIGPIPE, SIG_DFL);
        {
            StartupSequence sequence;
            TestFrontEnd frontEnd(sequence);
            c.setUp(frontEnd);
            EXPECT_EQ(sequence.Run(frontEnd), c.status);
            struct sigaction pipe {};
            sigaction(SIGPIPE, nullptr, &pipe);
            EXPECT_EQ(pipe.sa_handler == SIG_IGN, c.pipesIgnored);
            EXPECT_EQ(frontEnd.consentCalls, 1);
            EXPECT_EQ(frontEnd.runCalls, c.status == 0 ? 1 : 0);
            if (c.status == 0) {
                EXPECT_TRUE(frontEnd.windowVisible);
                EXPECT_EQ(frontEnd.windowTitle, WindowTitle(AppState().productVersion));
            } else {
                EXPECT_EQ(frontEnd.mainWindow(), nullptr);
            }
            EXPECT_EQ(frontEnd.windowCalls, c.windowCalls);
        }
        std::string log = ReadFileBytes(logPath_);
        // Timestamp and line number vary.
        std::string expected = c.log;
        size_t ts = expected.find("<ts>");
        if (ts != std::string::npos) {
            ASSERT_GT(log.size(), ts + 19);
            log.replace(ts, 19, "<ts>");
            size_t colon = log.find("(VemoChecker:");
            ASSERT_NE(colon, std::string::npos) << log;
            size_t close = log.find(')', colon);
            log.replace(colon + 13, close - colon - 13, "<n>");
        }
        EXPECT_EQ(log, expected);
        EXPECT_TRUE(boxes.boxes().empty());
    }
}

TEST_F(AppStartUp, ExceptionInStartUpShowsItsLastErrorAndEnds) {
    MessageBoxAnswerer boxes;
    {
        StartupSequence sequence;
        TestFrontEnd frontEnd(sequence);
        frontEnd.windowThrows = true;
        EXPECT_EQ(sequence.Run(frontEnd), 1);
        EXPECT_EQ(frontEnd.runCalls, 0);
    }
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, "Internal Error (0x20000102)");
    EXPECT_EQ(boxes.boxes()[0].caption, "vemochecker");
    EXPECT_EQ(boxes.boxes()[0].icon, QMessageBox::Critical);
}

// A signal during start-up: the sequence ends without the front end's run.
TEST_F(AppStartUp, SignalDuringStartUpSkipsTheRun) {
    StartupSequence sequence;
    TestFrontEnd frontEnd(sequence);
    frontEnd.signalWhileCreating = SIGTERM;
    EXPECT_EQ(sequence.Run(frontEnd), 0);
    EXPECT_EQ(sequence.interruptSignal(), SIGTERM);
    EXPECT_EQ(frontEnd.runCalls, 0);
    const std::string log = ReadFileBytes(logPath_);
    EXPECT_EQ(log.substr(0, kHeader.size()), kHeader);
    EXPECT_NE(log.find("[info]Interrupted by signal SIGTERM.\r\n"), std::string::npos) << log;
}

TEST_F(AppStartUp, AnotherInstanceShowsString142BeforeTheDialog) {
    SingleInstanceLock other;
    ASSERT_TRUE(other.Check());
    MessageBoxAnswerer boxes;
    {
        StartupSequence sequence;
        TestFrontEnd frontEnd(sequence);
        EXPECT_EQ(sequence.Run(frontEnd), 1);
        EXPECT_EQ(frontEnd.consentCalls, 0);
        EXPECT_EQ(frontEnd.windowCalls, 0);
    }
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, QString::fromUtf8("vemocheckerは既に起動されています"));
    EXPECT_EQ(boxes.boxes()[0].caption, "vemochecker");
    EXPECT_EQ(boxes.boxes()[0].icon, QMessageBox::NoIcon);
    EXPECT_EQ(ReadFileBytes(logPath_), "previous\r\n");
}

// Icon group 128 as the windows get it: every size, each image at its own
// size (a read that fails leaves the icon without that size).
TEST(AppIcon, EverySizeOfTheGroup) {
    const QIcon icon = AppIcon();
    const QList<QSize> sizes = icon.availableSizes();
    for (int size : {16, 32, 48, 64, 96, 128, 256}) {
        EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
        EXPECT_EQ(icon.pixmap(QSize(size, size)).size(), QSize(size, size)) << size;
    }
    EXPECT_EQ(sizes.size(), 7);
    EXPECT_EQ(SmallAppIcon().availableSizes(), QList<QSize>{QSize(16, 16)});
}

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication qtApp(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
