#include "ui/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include <atomic>
#include <cstdio>

#include "ui/window_handle.h"

namespace {

int RunModal(QMessageBox& box) {
    return box.exec();
}

std::atomic<MessageBoxPresenter> g_presenter{&RunModal};

constexpr unsigned kIconMask = 0x000000F0;
constexpr unsigned MB_ICONQUESTION = 0x00000020;
constexpr unsigned MB_ICONWARNING = 0x00000030;
constexpr unsigned MB_ICONINFORMATION = 0x00000040;

QMessageBox::Icon IconOf(unsigned type) {
    switch (type & kIconMask) {
        case MB_ICONERROR:
            return QMessageBox::Critical;
        case MB_ICONQUESTION:
            return QMessageBox::Question;
        case MB_ICONWARNING:
            return QMessageBox::Warning;
        case MB_ICONINFORMATION:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

int ShowOnGuiThread(HWND owner, const std::string& text, const std::string& caption,
                    unsigned type) {
    QMessageBox box(IconOf(type), QString::fromUtf8(caption), QString::fromUtf8(text),
                    QMessageBox::Ok, WidgetOf(owner));
    box.setWindowModality(Qt::ApplicationModal);
    box.setTextFormat(Qt::PlainText);
    g_presenter.load()(box);
    // The program's boxes have the one button OK; closing the box means OK.
    return IDOK;
}

}  // namespace

MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter) {
    return g_presenter.exchange(presenter ? presenter : &RunModal);
}

int QtMessageBox(HWND owner, const std::string& text, const std::string& caption, unsigned type) {
    QCoreApplication* app = QCoreApplication::instance();
    if (qobject_cast<QApplication*>(app) == nullptr) {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        return IDOK;
    }
    if (QThread::currentThread() == app->thread()) {
        return ShowOnGuiThread(owner, text, caption, type);
    }
    // The blocking call orders the GUI thread's write before this read, but
    // through Qt's own semaphore, which ThreadSanitizer cannot see into; the
    // atomic makes the hand-over visible to it and costs nothing here.
    std::atomic<int> result{IDOK};
    QMetaObject::invokeMethod(
        app,
        [&] {
            result.store(ShowOnGuiThread(owner, text, caption, type), std::memory_order_release);
        },
        Qt::BlockingQueuedConnection);
    return result.load(std::memory_order_acquire);
}

void InstallQtMessageBox() {
    SetMessageBoxHandler(&QtMessageBox);
}
