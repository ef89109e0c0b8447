// The main window: fixed size, a title bar with a close box and no menu
// bar, the diagnosis form above a status bar of one bold, sunken pane. The
// pane shows only the form's status text, never Qt's status tips. The
// window deletes itself when closed, so create it with new.
#pragma once

#include <QMainWindow>

#include <string>

class DiagnosisForm;
class LogFile;
class QLabel;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // The window's runs write to `log`, the program's.
    MainWindow(const QString& title, LogFile& log);

    DiagnosisForm& form() { return *form_; }
    QLabel& statusPane() { return *statusPane_; }
    QString statusText() const;

protected:
    // Status tips go nowhere: the pane belongs to the form.
    bool event(QEvent* event) override;

private:
    DiagnosisForm* form_;
    QLabel* statusPane_;
};

// The title of the program's windows: the string table's title format with
// the product version.
// Throws what LoadResourceText throws.
std::string WindowTitle(const std::string& productVersion);
