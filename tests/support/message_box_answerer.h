// Answers the window's message boxes as a user would: each one, once it is
// up, is recorded and its OK pressed. Header-only, for the Qt tests; the GUI
// thread, for the answerer's lifetime.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <functional>
#include <vector>

struct AnsweredBox {
    QString text;
    QString caption;
    QMessageBox::Icon icon;
    QWidget* parent;
    bool modal;
};

class MessageBoxAnswerer {
public:
    // `seen` is told of each box before it is answered.
    explicit MessageBoxAnswerer(std::function<void(const AnsweredBox&)> seen = {})
        : seen_(std::move(seen)) {
        QObject::connect(&poll_, &QTimer::timeout, [this] { AnswerVisibleBoxes(); });
        poll_.start(10);
    }

    const std::vector<AnsweredBox>& boxes() const { return boxes_; }

private:
    void AnswerVisibleBoxes() {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(window);
            if (box == nullptr || !box->isVisible()) {
                continue;
            }
            const AnsweredBox answered{box->text(), box->windowTitle(), box->icon(),
                                       box->parentWidget(), box->isModal()};
            boxes_.push_back(answered);
            if (seen_) {
                seen_(answered);
            }
            box->button(QMessageBox::Ok)->click();
        }
    }

    std::function<void(const AnsweredBox&)> seen_;
    QTimer poll_;
    std::vector<AnsweredBox> boxes_;
};
