// Message boxes asked for on a worker thread, shown modal on the GUI thread.
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <thread>

#include "platform/window.h"
#include "ui/message_box.h"

class MessageBoxTest : public QObject {
    Q_OBJECT

private slots:
    // The real modal box: shown on the GUI thread, application-modal,
    // while the worker that asked waits for the user.
    void boxFromWorkerIsModalOnGuiThread() {
        InstallQtMessageBox();
        QWidget window;
        window.show();
        QString text, title;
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
            modal = box->isModal();
            icon = box->icon();
            QVERIFY(!returned);
            QTest::keyClick(box, Qt::Key_Return);
        });
        poll.start(10);
        int answer = 0;
        std::thread worker([&] {
            answer = MessageBox("Internal Error (0x20000100)", "vemochecker", MB_OK | MB_ICONERROR);
            returned = true;
        });
        QTRY_VERIFY(returned);
        worker.join();
        QCOMPARE(answer, IDOK);
        QCOMPARE(text, QString("Internal Error (0x20000100)"));
        QCOMPARE(title, QString("vemochecker"));
        QVERIFY(modal);
        QCOMPARE(icon, QMessageBox::Critical);
        SetMessageBoxHandler(nullptr);
    }
};

QTEST_MAIN(MessageBoxTest)
#include "message_box_test.moc"
