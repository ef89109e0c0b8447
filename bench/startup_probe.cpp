#include "startup_probe.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <ctime>

namespace {

long long NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

void Stamp(const char* what, const QSize& size = QSize()) {
    std::printf("%s %lld %dx%d\n", what, NowNs(), size.width(), size.height());
    std::fflush(stdout);
}

// Watches paint events of top-level widgets. The stamp is taken from a
// zero-time timer so that it falls after the whole paint pass.
class Probe : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint) {
            return false;
        }
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget == nullptr || !widget->isWindow() || !widget->isVisible() ||
            widget->parentWidget() != nullptr) {
            return false;
        }
        if (!firstSeen_) {
            firstSeen_ = true;
            QTimer::singleShot(0, [] { Stamp("first_shown"); });
        }
        if (auto* dialog = qobject_cast<QDialog*>(widget)) {
            if (!dialogAnswered_) {
                dialogAnswered_ = true;
                QTimer::singleShot(0, dialog, [dialog] { Agree(dialog); });
            }
            return false;
        }
        if (!mainSeen_) {
            mainSeen_ = true;
            QTimer::singleShot(0, widget, [widget] {
                Stamp("main_shown", widget->frameGeometry().size());
                widget->close();
            });
        }
        return false;
    }

private:
    // The consent dialog's agreeing button is the one that accepts; a plain
    // accept() does the same for any other dialog.
    static void Agree(QDialog* dialog) {
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
            if (button->text() == QStringLiteral("同意する")) {
                button->click();
                return;
            }
        }
        dialog->accept();
    }

    bool firstSeen_ = false;
    bool dialogAnswered_ = false;
    bool mainSeen_ = false;
};

void InstallProbe() {
    qApp->installEventFilter(new Probe(qApp));
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallProbe)
