// Window messages across threads: a send from a worker runs the handler on
// the GUI thread and waits for it; a send on the GUI thread is a direct
// call; a post is queued; a window that goes away releases its senders. And
// message boxes asked for on a worker, shown modal on the GUI thread.
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <future>
#include <thread>

#include "platform/window.h"
#include "ui/message_box.h"
#include "ui/window_handle.h"

class WindowHandleTest : public QObject {
    Q_OBJECT

    struct Receiver {
        QWidget widget;
        std::atomic<int> handled{0};
        std::atomic<bool> onGuiThread{true};
        std::shared_ptr<CVmWindowHandle> handle =
            CVmWindowHandle::Create(&widget, [this](unsigned msg, WPARAM w, LPARAM) {
                if (QThread::currentThread() != QApplication::instance()->thread()) {
                    onGuiThread = false;
                }
                ++handled;
                return static_cast<LRESULT>(msg + w);
            });
        ~Receiver() { handle->Detach(); }
    };

private slots:
    void sendFromWorkerWaitsForTheGuiThread() {
        Receiver r;
        std::atomic<bool> returned{false};
        std::atomic<LRESULT> result{0};
        std::thread worker([&] {
            result = r.handle->SendMessage(WM_APP + 1, 2, 0);
            returned = true;
        });
        // Nothing runs the handler until the GUI thread takes its events.
        QTest::qSleep(100);
        QVERIFY(!returned);
        QCOMPARE(r.handled.load(), 0);
        QTRY_VERIFY(returned);
        worker.join();
        QCOMPARE(result.load(), LRESULT{WM_APP + 3});
        QCOMPARE(r.handled.load(), 1);
        QVERIFY(r.onGuiThread);
    }

    void sendOnGuiThreadIsDirectPostIsQueued() {
        Receiver r;
        QCOMPARE(r.handle->SendMessage(5, 1, 0), LRESULT{6});
        QCOMPARE(r.handled.load(), 1);
        QVERIFY(r.handle->PostMessage(5, 1, 0));
        QCOMPARE(r.handled.load(), 1);
        QTRY_COMPARE(r.handled.load(), 2);
    }

    // The window goes away while a worker waits in a send: the worker is
    // released, later sends return at once, posts fail.
    void detachReleasesWaitingSender() {
        auto r = std::make_unique<Receiver>();
        auto handle = r->handle;
        auto waiting =
            std::async(std::launch::async, [handle] { return handle->SendMessage(WM_APP, 0, 0); });
        QTest::qSleep(50);
        r.reset();
        QCOMPARE(waiting.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        QCOMPARE(waiting.get(), LRESULT{0});
        QCOMPARE(handle->SendMessage(WM_APP, 0, 0), LRESULT{0});
        QVERIFY(!handle->PostMessage(WM_APP, 0, 0));
        QCOMPARE(handle->widget(), nullptr);
        QCoreApplication::processEvents();  // the dropped calls run nothing
    }

    // The real modal box: shown on the GUI thread, owned by the window,
    // while the worker that asked waits for the user.
    void boxFromWorkerIsModalOnGuiThread() {
        InstallQtMessageBox();
        Receiver r;
        r.widget.show();
        QString text, title;
        QWidget* parent = nullptr;
        bool modal = false;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        std::atomic<bool> returned{false};
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) {
                return;
            }
            poll.stop();
            text = box->text();
            title = box->windowTitle();
            parent = box->parentWidget();
            modal = box->isModal();
            icon = box->icon();
            QVERIFY(!returned);
            QTest::keyClick(box, Qt::Key_Return);
        });
        poll.start(10);
        int answer = 0;
        std::thread worker([&] {
            answer = MessageBox(r.handle.get(), "Internal Error (0x20000100)", "vemochecker",
                                MB_OK | MB_ICONERROR);
            returned = true;
        });
        QTRY_VERIFY(returned);
        worker.join();
        QCOMPARE(answer, IDOK);
        QCOMPARE(text, QString("Internal Error (0x20000100)"));
        QCOMPARE(title, QString("vemochecker"));
        QCOMPARE(parent, &r.widget);
        QVERIFY(modal);
        QCOMPARE(icon, QMessageBox::Critical);
        SetMessageBoxHandler(nullptr);
    }
};

QTEST_MAIN(WindowHandleTest)
#include "window_handle_test.moc"
