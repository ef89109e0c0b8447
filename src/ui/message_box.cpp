/*
 * Shows message boxes through Qt and answers OK. QtMessageBox chooses the route: straight to the
 * box on the GUI thread, a queued call and a wait on another thread, or stderr when there is no
 * QApplication. Both Qt routes end in ShowOnGuiThread, which hands the box to the current
 * presenter.
 */
#include "ui/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>

#include "platform/error.h"
#include "ui/queued_call.h"

namespace {

int RunModal(QMessageBox& box) {
    return box.exec();
}

std::atomic<MessageBoxPresenter> g_presenter{&RunModal};

constexpr unsigned kIconMask = 0x000000F0;
constexpr unsigned MB_ICONQUESTION = 0x00000020;
constexpr unsigned MB_ICONWARNING = 0x00000030;
constexpr unsigned MB_ICONINFORMATION = 0x00000040;

// The icon is a number in four bits, not a set of flags: 0x30 contains the bit of 0x20, so the
// masked value is compared whole.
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

int ShowOnGuiThread(QWidget* owner, const std::string& text, const std::string& caption,
                    unsigned type) {
    QMessageBox box(IconOf(type), QString::fromUtf8(caption), QString::fromUtf8(text),
                    QMessageBox::Ok, owner);
    box.setWindowModality(Qt::ApplicationModal);
    box.setTextFormat(Qt::PlainText);
    g_presenter.load()(box);
    // The program's boxes have the one button OK; closing the box means OK.
    return IDOK;
}

}  // namespace

// Null is never stored, so ShowOnGuiThread can call the presenter unchecked.
MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter) {
    return g_presenter.exchange(presenter ? presenter : &RunModal);
}

int QtMessageBox(const std::string& text, const std::string& caption, unsigned type) {
    QCoreApplication* app = QCoreApplication::instance();
    // The cast also yields null for a null `app`, so `app` can be used freely below.
    if (qobject_cast<QApplication*>(app) == nullptr) {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        return IDOK;
    }
    if (QThread::currentThread() == app->thread()) {
        return ShowOnGuiThread(nullptr, text, caption, type);
    }
    // Waits until the call has run, or was dropped unrun (then the answer
    // is OK): the one who lets go of `finished` last says it is over.
    struct Answer {
        std::mutex lock;
        std::condition_variable over;
        bool done = false;
        int result = IDOK;
    };
    auto answer = std::make_shared<Answer>();
    // A shared_ptr runs its deleter even for a null pointer, once its last copy goes. The queued
    // call holds a copy, so being run and being dropped both end the wait.
    std::shared_ptr<void> finished(nullptr, [answer](void*) {
        std::lock_guard<std::mutex> guard(answer->lock);
        answer->done = true;
        answer->over.notify_all();
    });
    PostQueuedCall(app, [answer, finished, text, caption, type] {
        const int result = ShowOnGuiThread(nullptr, text, caption, type);
        std::lock_guard<std::mutex> guard(answer->lock);
        // Stored before the call's copy of `finished` goes, hence before `done` is set.
        answer->result = result;
    });
    // Without this the waiter's own copy would keep the deleter from running, and the wait would
    // never end.
    finished.reset();
    std::unique_lock<std::mutex> guard(answer->lock);
    answer->over.wait(guard, [&] { return answer->done; });
    return answer->result;
}

void InstallQtMessageBox() {
    SetMessageBoxHandler(&QtMessageBox);
}

void ShowInternalError(QWidget* owner, uint32_t code) {
    if (owner == nullptr || CurrentMessageBoxHandler() != &QtMessageBox) {
        ShowInternalError(code);
        return;
    }
    ShowOnGuiThread(owner, InternalErrorText(code), InternalErrorCaption(), MB_OK | MB_ICONERROR);
}
