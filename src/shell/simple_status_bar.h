// A status bar of one pane that shows only what its owner lets it show:
// while textLocked is set, every request to change its text is refused and
// the old text stays, the toolkit's own status tips and temporary messages
// included.
#pragma once

#include <QFont>
#include <QStatusBar>

class QLabel;

class CVmSimpleStatusBar : public QStatusBar {
public:
    explicit CVmSimpleStatusBar(QWidget* parent = nullptr);
    ~CVmSimpleStatusBar() override;

    // Makes the bar a child of `parent` with one sunken pane over its whole
    // width, in a bold font of 70 % of the height of the parent's font.
    // False when the parent's font has no pixel height to go by.
    bool Create(QWidget* parent);

    // The request to change the text (the bar's window text): refused with
    // false while textLocked is set.
    bool SetText(const QString& text);
    QString text() const;

    // The pane, for checks of its look.
    QLabel* pane() const { return pane_; }

    QFont boldFont;  // made in Create
    bool textLocked = true;

private:
    bool OnSetText(const QString& text);

    QLabel* pane_;
};
