/*
 * Picks a Japanese font that is installed, sizes it for the primary screen, and lays a form out in
 * units measured from that font. The face lists feed InstalledFace, DialogFont turns its choice
 * into a pixel-sized font, and PlaceInDialogUnits takes its horizontal and vertical scale from
 * that font's metrics.
 */
#include "window/dialog_geometry.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {

// number * numerator / denominator, rounded half away from zero.
int Scale(int number, int numerator, int denominator) {
    const long long product = static_cast<long long>(number) * numerator;
    // Integer division truncates toward zero, so half the denominator is added away from zero
    // first: 10 points at 96 dpi give (960 + 36) / 72 = 13.
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator
                                         : (product - half) / denominator);
}

}  // namespace

QStringList ProportionalJapaneseFaces() {
    return {"IPAPGothic", "IPAexGothic", "Noto Sans CJK JP", "VL PGothic", "TakaoPGothic"};
}

QStringList FixedPitchJapaneseFaces() {
    return {"IPAGothic", "Noto Sans Mono CJK JP", "VL Gothic", "TakaoGothic"};
}

QString InstalledFace(const QStringList& families) {
    // Looked up in the list of families: hasFamily() runs fontconfig's
    // alias rules for each name, which made a good part of start-up.
    const QStringList installed = QFontDatabase::families();
    for (const QString& family : families) {
        if (installed.contains(family, Qt::CaseInsensitive)) {
            return family;
        }
    }
    // value(0) gives an empty string for an empty list, where an index would be out of range.
    return families.value(0);
}

QFont DialogFont(const QStringList& families, int points) {
    QFont font(InstalledFace(families));
    int dpi = 96;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        dpi = qRound(screen->logicalDotsPerInchY());
    }
    font.setPixelSize(Scale(points, dpi, 72));
    return font;
}

void PlaceInDialogUnits(QWidget* form, const QFont& font, QSize formUnits,
                        std::initializer_list<DialogPlacement> placements) {
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // letters / 26 is twice the average width, so adding 1 and halving rounds it: 380 pixels give
    // 14, then 7.
    const int across = (letters / 26 + 1) / 2;  // pixels per four units
    const int down = metrics.height();          // pixels per eight units
    const auto pixels = [across, down](const QRect& units) {
        return QRect(Scale(units.x(), across, 4), Scale(units.y(), down, 8),
                     Scale(units.width(), across, 4), Scale(units.height(), down, 8));
    };
    form->setFont(font);
    form->setFixedSize(pixels(QRect(QPoint(0, 0), formUnits)).size());
    for (const DialogPlacement& placement : placements) {
        QRect rect = pixels(placement.units);
        QWidget* parent = placement.widget->parentWidget();
        // setGeometry counts from the widget's own parent, so that parent's offset within the form
        // is taken off.
        if (parent != form && parent != nullptr) {
            rect.translate(-parent->mapTo(form, QPoint(0, 0)));
        }
        placement.widget->setGeometry(rect);
    }
}
