// The second yardstick for start-up: what plain Qt needs to show what
// vemochecker shows, and nothing else: the consent dialog with the same
// terms text, then a window of the same size with the same Japanese
// labels, in the same IPA faces. No icon, no log file, no single-instance
// guard, no network libraries.
#include <QApplication>
#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include "resources/terms_text.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    {
        QDialog dialog;
        QFont font(QStringLiteral("IPAGothic"));
        font.setPixelSize(12);
        dialog.setFont(font);
        dialog.setFixedSize(537, 226);
        QLabel intro(
            QStringLiteral(
                "本ツールをご利用いただく前に、以下の内容に同意していただく必要があります。"),
            &dialog);
        intro.setGeometry(10, 11, 516, 30);
        QPlainTextEdit terms(&dialog);
        terms.setReadOnly(true);
        terms.setPlainText(QString::fromUtf8(kTermsText.data(), qsizetype(kTermsText.size())));
        terms.setGeometry(10, 44, 516, 138);
        QPushButton agree(QStringLiteral("同意する"), &dialog);
        agree.setGeometry(168, 192, 75, 23);
        QPushButton refuse(QStringLiteral("同意しない"), &dialog);
        refuse.setGeometry(292, 192, 75, 23);
        refuse.setDefault(true);
        QObject::connect(&agree, &QPushButton::clicked, &dialog, &QDialog::accept);
        QObject::connect(&refuse, &QPushButton::clicked, &dialog, &QDialog::reject);
        if (dialog.exec() != QDialog::Accepted) {
            return 1;
        }
    }
    QWidget window;
    QFont font(QStringLiteral("IPAPGothic"));
    font.setPixelSize(13);
    window.setFont(font);
    window.setFixedSize(508, 234);
    QPushButton start(QStringLiteral("診断開始"), &window);
    start.setGeometry(18, 18, 86, 32);
    QLabel label(QStringLiteral("診断結果："), &window);
    label.setGeometry(24, 62, 70, 16);
    QPlainTextEdit result(&window);
    result.setReadOnly(true);
    result.setGeometry(100, 62, 378, 138);
    QLabel status(&window);
    status.setFrameStyle(QFrame::Panel | QFrame::Sunken);
    status.setGeometry(2, 214, 504, 18);
    window.show();
    return app.exec();
}
