// Dialog templates: the face that stands in for a Windows face, dialog
// units in pixels, and the controls built from dialog 101.
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "ui/dialog_template.h"
#include "ui/ui_resources.h"

// Most tests build the form from kDiagnosisForm onto a QWidget that is never shown, and read
// geometry, styles and fonts straight from the child widgets. Expected rectangles go through
// DialogUnitsToPixels with the base units the build itself returned, so they follow the font in
// use; the conversion is pinned separately with fixed numbers. The names and pitches expected here
// need the IPA fonts to be installed.
class DialogTemplateTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs this slot with the one of the same name without _data and runs that once per
    // row, so the two names must change together.
    void windowsFacesFallBackToInstalledJapaneseFaces_data() {
        QTest::addColumn<QString>("face");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("fixedPitch");
        // Proportional UI face and fixed-pitch face, in either spelling.
        QTest::newRow("MS UI Gothic") << "MS UI Gothic"
                                      << "IPAPGothic" << false;
        // Full-width letters, as in the Japanese name. The single Ｐ separates this proportional
        // face from the fixed-pitch one in the next row, so a looser match would mix up IPAPGothic
        // and IPAGothic.
        QTest::newRow("MS PGothic, Japanese name") << "ＭＳ Ｐゴシック"
                                                   << "IPAPGothic" << false;
        QTest::newRow("MS Gothic, Japanese name") << "ＭＳ ゴシック"
                                                  << "IPAGothic" << true;
        QTest::newRow("MS Gothic") << "MS Gothic"
                                   << "IPAGothic" << true;
        // A name that is already installed must come back unchanged.
        QTest::newRow("installed face stays") << "IPAGothic"
                                              << "IPAGothic" << true;
    }
    void windowsFacesFallBackToInstalledJapaneseFaces() {
        QFETCH(QString, face);
        QFETCH(QString, expected);
        QFETCH(bool, fixedPitch);
        const QString family = ResolveDialogFontFamily(face);
        QCOMPARE(family, expected);
        QFont font(family);
        font.setPixelSize(13);
        // QFont::family() merely repeats the name asked for; QFontInfo reports the face that was
        // really matched, so a resolved name that is not installed fails here.
        QCOMPARE(QFontInfo(font).family(), expected);
        // Pitch by the glyphs: fontconfig calls the IPA fixed faces dual-width.
        const QFontMetrics metrics(font);
        // A narrow and a wide letter advance equally only in a fixed-pitch face, so the comparison
        // gives true for IPAGothic and false for IPAPGothic.
        QCOMPARE(metrics.horizontalAdvance('i') == metrics.horizontalAdvance('W'), fixedPitch);
    }

    // A face nobody knows goes to fontconfig, which picks an installed face
    // with Japanese glyphs.
    void unknownFaceGoesToFontconfig() {
        const QString family = ResolveDialogFontFamily("No Such Face 42");
        QVERIFY(family != "No Such Face 42");
        QVERIFY2(QFontDatabase::hasFamily(family), qPrintable(family));
        // The fallback must be able to draw the form's own text, so one of its kanji is looked up
        // in the font.
        QVERIFY(QFontMetrics(QFont(family)).inFontUcs4(U'診'));
    }

    // 10 points are 10 * 96 / 72 = 13.33 pixels, which rounds to 13.
    void templateFontIsPointSizeAtScreenResolution() {
        const QFont font = DialogFont(kDiagnosisForm);
        QCOMPARE(font.family(), QString("IPAPGothic"));
        // 10 points at 96 dots per inch, rounded as a dialog manager does.
        QCOMPARE(font.pixelSize(), 13);
    }

    void dialogUnitsAreQuarterWidthAndEighthHeight() {
        const DialogBaseUnits base{7, 13};
        QCOMPARE(DialogUnitsToPixels(QRect(4, 8, 8, 16), base), QRect(7, 13, 14, 26));
        // Rounded to the nearest pixel: 1 * 7 / 4 = 1.75, 1 * 13 / 8 = 1.625.
        QCOMPARE(DialogUnitsToPixels(QSize(1, 1), base), QSize(2, 2));
        // The size of the whole form: 254 * 7 / 4 = 444.5 goes up to 445, and 123 * 13 / 8 =
        // 199.875 to 200. The exact half shows that ties round upwards; truncating would give 444
        // and 199.
        QCOMPARE(DialogUnitsToPixels(QSize(254, 123), base), QSize(445, 200));

        const QFont font = DialogFont(kDiagnosisForm);
        const DialogBaseUnits real = DialogBaseUnitsOf(font);
        const QFontMetrics metrics(font);
        QCOMPARE(real.cy, metrics.height());
        const int letters =
            metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
        // The base width is the average advance of the 52 letters as a whole number. Multiplying
        // it back and allowing 52 means within one pixel per letter: a width of 8 accepts sums
        // from 364 to 468, whichever way the average was rounded.
        QVERIFY(qAbs(real.cx * 52 - letters) <= 52);
    }

    void form101ControlsCarryTheirStyles() {
        QWidget form;
        DialogControls controls = BuildDialogControls(kDiagnosisForm, &form);
        // Two entries although the form also has a label: the static text is not in byId, and
        // form101TextsFitTheirControls has to find it with findChildren.
        QCOMPARE(controls.byId.size(), size_t{2});
        QCOMPARE(controls.size, DialogUnitsToPixels(QSize(254, 123), controls.base));

        auto* button = qobject_cast<QPushButton*>(controls.byId.at(IDC_START_DIAGNOSIS));
        QVERIFY(button);
        QCOMPARE(button->text(), QString("診断開始"));
        QVERIFY(button->isDefault());
        QCOMPARE(button->geometry(), DialogUnitsToPixels(QRect(11, 12, 43, 18), controls.base));
        QCOMPARE(button->focusPolicy(), Qt::StrongFocus);

        auto* box = qobject_cast<QPlainTextEdit*>(controls.byId.at(IDC_RESULT));
        QVERIFY(box);
        QVERIFY(box->isReadOnly());
        QCOMPARE(box->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(box->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(box->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QVERIFY(box->frameShape() != QFrame::NoFrame);
        QCOMPARE(box->geometry(), DialogUnitsToPixels(QRect(51, 36, 189, 79), controls.base));
        // Tab order follows the template: the button, then the box.
        QCOMPARE(button->nextInFocusChain(), static_cast<QWidget*>(box));
    }

    // Every text of the form fits its control in the stand-in face.
    void form101TextsFitTheirControls() {
        QWidget form;
        BuildDialogControls(kDiagnosisForm, &form);
        const auto labels = form.findChildren<QLabel*>();
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels[0]->text(), QString("診断結果："));
        // The form is never shown, so isVisible() would be false whatever the label's state;
        // isHidden() tells about the label itself.
        QVERIFY(!labels[0]->isHidden());
        QCOMPARE(labels[0]->focusPolicy(), Qt::NoFocus);
        QVERIFY(labels[0]->fontMetrics().horizontalAdvance(labels[0]->text()) <=
                labels[0]->width());
        QVERIFY(labels[0]->fontMetrics().height() <= labels[0]->height());
        const auto buttons = form.findChildren<QPushButton*>();
        QCOMPARE(buttons.size(), 1);
        // The style's preferred width may exceed the template's by up to 8 pixels, as it includes
        // padding. The next check is the stricter one on the text: it must leave at least 8 pixels
        // of the button's width free.
        QVERIFY(buttons[0]->sizeHint().width() <= buttons[0]->width() + 8);
        QVERIFY(buttons[0]->fontMetrics().horizontalAdvance(buttons[0]->text()) + 8 <=
                buttons[0]->width());
    }

    void factorySuppliesTheCallersWidget() {
        QWidget form;
        // Made on the heap and without a parent: once the build has put it under the form, the
        // form's destructor deletes it, so the test must not.
        auto* own = new QPushButton;
        DialogControls controls =
            BuildDialogControls(kDiagnosisForm, &form, [own](const DialogControl& c) -> QWidget* {
                // The factory is asked with the control's description and answers for one id only;
                // nullptr means that it has no widget of its own for that control.
                return c.id == IDC_START_DIAGNOSIS ? own : nullptr;
            });
        QCOMPARE(controls.byId.at(IDC_START_DIAGNOSIS), own);
        QCOMPARE(own->parentWidget(), &form);
        QCOMPARE(own->text(), QString("診断開始"));
        QVERIFY(own->isDefault());
    }
};

// Supplies main() with the application object that widgets and font queries need. The .moc include
// below is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(DialogTemplateTest)
#include "dialog_template_test.moc"
