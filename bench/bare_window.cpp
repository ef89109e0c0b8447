// The yardstick for start-up: the least a Qt Widgets program does to show a
// window of the same size as vemochecker's, with one button and one text box.
#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.setFixedSize(WINDOW_WIDTH, WINDOW_HEIGHT);
    QPushButton button(QStringLiteral("Start"), &window);
    button.setGeometry(10, 10, 100, 30);
    QPlainTextEdit text(&window);
    text.setReadOnly(true);
    text.setGeometry(10, 50, WINDOW_WIDTH - 20, WINDOW_HEIGHT - 60);
    window.show();
    return app.exec();
}
