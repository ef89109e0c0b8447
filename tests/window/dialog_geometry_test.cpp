// The fixed geometry of the form and the consent dialog: the installed faces
// that stand in for the Japanese UI faces, dialog units in pixels, and the
// texts fitting their controls.
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "log/log_file.h"
#include "window/consent_dialog.h"
#include "window/diagnosis_form.h"
#include "window/dialog_geometry.h"

class DialogGeometryTest : public QObject {
    Q_OBJECT

private slots:
    void installedFacesStandIn_data() {
        QTest::addColumn<bool>("fixedPitch");
        QTest::addColumn<QString>("expected");
        QTest::newRow("proportional") << false << "IPAPGothic";
        QTest::newRow("fixed pitch") << true << "IPAGothic";
    }
    void installedFacesStandIn() {
        QFETCH(bool, fixedPitch);
        QFETCH(QString, expected);
        const QString family =
            InstalledFace(fixedPitch ? FixedPitchJapaneseFaces() : ProportionalJapaneseFaces());
        QCOMPARE(family, expected);
        QFont font(family);
        font.setPixelSize(13);
        QCOMPARE(QFontInfo(font).family(), expected);
        // Pitch by the glyphs: fontconfig calls the IPA fixed faces dual-width.
        const QFontMetrics metrics(font);
        QCOMPARE(metrics.horizontalAdvance('i') == metrics.horizontalAdvance('W'), fixedPitch);
        QVERIFY(metrics.inFontUcs4(U'診'));
    }

    void fontIsPointSizeAtScreenResolution() {
        // 10 and 9 points at 96 dots per inch, rounded half up.
        QCOMPARE(DialogFont(ProportionalJapaneseFaces(), 10).pixelSize(), 13);
        QCOMPARE(DialogFont(FixedPitchJapaneseFaces(), 9).pixelSize(), 12);
        QCOMPARE(DialogFont({"No Such Face 42"}, 10).pixelSize(), 13);
    }

    // A quarter of the average letter width across, an eighth of the height
    // down, rounded to the nearest pixel; a child of a placed widget lands
    // where the form's own child would.
    void dialogUnitsInPixels() {
        const QFont font = DialogFont(ProportionalJapaneseFaces(), 10);
        const QFontMetrics metrics(font);
        const int letters =
            metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
        const int across = (letters / 26 + 1) / 2;
        const int down = metrics.height();
        QWidget form;
        QWidget outer(&form);
        QWidget inner(&outer);
        QWidget direct(&form);
        PlaceInDialogUnits(&form, font, QSize(254, 123),
                           {{&outer, QRect(10, 10, 100, 50)},
                            {&inner, QRect(13, 21, 5, 7)},
                            {&direct, QRect(13, 21, 5, 7)}});
        QCOMPARE(form.size(), QSize((254 * across + 2) / 4, (123 * down + 4) / 8));
        QCOMPARE(form.minimumSize(), form.maximumSize());
        QCOMPARE(inner.mapTo(&form, QPoint(0, 0)), direct.pos());
        QCOMPARE(inner.size(), direct.size());
        QCOMPARE(direct.geometry(), QRect((13 * across + 2) / 4, (21 * down + 4) / 8,
                                          (5 * across + 2) / 4, (7 * down + 4) / 8));
    }

    // Every text of the form fits its control in the stand-in face.
    void formTextsFitTheirControls() {
        DiagnosisForm form(ProcessLog());
        const auto labels = form.findChildren<QLabel*>();
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels[0]->text(), QString("診断結果："));
        QCOMPARE(labels[0]->focusPolicy(), Qt::NoFocus);
        QVERIFY(labels[0]->fontMetrics().horizontalAdvance(labels[0]->text()) <=
                labels[0]->width());
        QVERIFY(labels[0]->fontMetrics().height() <= labels[0]->height());
        QPushButton& button = form.startButton();
        QCOMPARE(button.text(), QString("診断開始"));
        QVERIFY(button.sizeHint().width() <= button.width() + 8);
        QVERIFY(button.fontMetrics().horizontalAdvance(button.text()) + 8 <= button.width());
        // Tab goes from the button to the box.
        QCOMPARE(button.nextInFocusChain(), static_cast<QWidget*>(&form.resultBox()));
    }

    // The consent buttons stand where the dialog's geometry puts them,
    // 同意する left of 同意しない, whatever the desktop's button order.
    void consentButtonsKeepTheirPlaces() {
        ConsentDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QRect agree(dialog.agreeButton().mapTo(&dialog, QPoint(0, 0)),
                          dialog.agreeButton().size());
        const QRect refuse(dialog.refuseButton().mapTo(&dialog, QPoint(0, 0)),
                           dialog.refuseButton().size());
        QCOMPARE(agree.size(), refuse.size());
        QCOMPARE(agree.top(), refuse.top());
        QVERIFY(agree.right() < refuse.left());
        QWidget form;
        QWidget probe(&form);
        PlaceInDialogUnits(&form, dialog.font(), QSize(358, 139),
                           {{&probe, QRect(112, 118, 50, 14)}});
        QCOMPARE(agree, probe.geometry());
        QVERIFY(dialog.findChild<QDialogButtonBox*>() != nullptr);
        dialog.reject();
    }
};

QTEST_MAIN(DialogGeometryTest)
#include "dialog_geometry_test.moc"
