/*
 * Turns a dialog template into live Qt widgets. BuildDialogControls resolves the template's face
 * to a usable family, measures base units from the resulting font and scales the form and its
 * controls by them, so the choice of font decides the whole layout. Each control comes from the
 * caller's factory or a standard class, and is then parented, styled and placed in template order.
 */
#include "ui/dialog_template.h"

#include <fontconfig/fontconfig.h>

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QWidget>

#include <initializer_list>
#include <vector>

namespace {

// Windows Japanese faces and the installed faces of the same pitch that
// take their place, best first.
struct FaceSubstitute {
    std::initializer_list<const char*> names;
    std::initializer_list<const char*> candidates;
    bool fixedPitch;
};

// Names are compared whole and without regard to case, so each spelling, Latin or Japanese, needs
// its own entry. When none of a row's candidates is installed, its pitch flag still guides the
// fontconfig query.
const FaceSubstitute kSubstitutes[] = {
    {{"MS UI Gothic", "MS PGothic", "ＭＳ Ｐゴシック", "Meiryo UI", "Meiryo", "メイリオ",
      "Yu Gothic UI"},
     {"IPAPGothic", "IPAexGothic", "Noto Sans CJK JP", "VL PGothic", "TakaoPGothic"},
     false},
    {{"MS Gothic", "ＭＳ ゴシック"},
     {"IPAGothic", "Noto Sans Mono CJK JP", "VL Gothic", "TakaoGothic"},
     true},
    {{"MS Mincho", "ＭＳ 明朝"}, {"IPAMincho", "Noto Serif CJK JP"}, true},
    {{"MS PMincho", "ＭＳ Ｐ明朝"}, {"IPAPMincho", "IPAexMincho", "Noto Serif CJK JP"}, false},
};

// fontconfig's choice for a face it may not know, among fonts that cover
// Japanese; empty when it has none.
QString FontconfigMatch(const QString& faceName, bool fixedPitch) {
    // An empty result makes ResolveDialogFontFamily return the name it was given.
    if (!FcInit()) {
        return {};
    }
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) {
        return {};
    }
    const QByteArray face = faceName.toUtf8();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(face.constData()));
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
    if (fixedPitch) {
        FcPatternAddInteger(pattern, FC_SPACING, FC_MONO);
    }
    // FcFontMatch expects a pattern that has been through both steps: the configuration's rules
    // first, then defaults for what is still unset.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    QString family;
    if (match != nullptr) {
        // The string belongs to `match`, so it is copied into `family` before that pattern is
        // destroyed.
        FcChar8* name = nullptr;
        if (FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch && name != nullptr) {
            family = QString::fromUtf8(reinterpret_cast<const char*>(name));
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return family;
}

// Rounds to nearest, halves away from zero: 10 * 96 / 72 gives (960 + 36) / 72 = 13, and -5 * 1 /
// 2 gives (-5 - 1) / 2 = -3. The product is 64 bits wide so that it cannot overflow before the
// division. The denominator must be positive.
int MulDiv(int number, int numerator, int denominator) {
    const long long product = static_cast<long long>(number) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator
                                         : (product - half) / denominator);
}

// The two low bits are one value, not separate flags; 0 and 3 both end up left-aligned.
Qt::Alignment StaticAlignment(uint32_t style) {
    switch (style & 0x3) {
        case DlgStyle::kAlignCenter:
            return Qt::AlignHCenter | Qt::AlignTop;
        case DlgStyle::kAlignRight:
            return Qt::AlignRight | Qt::AlignTop;
        default:
            return Qt::AlignLeft | Qt::AlignTop;
    }
}

// The widget has no parent yet; BuildDialogControls gives it one, and with it an owner.
QWidget* StandardControl(const DialogControl& control) {
    switch (control.kind) {
        case DialogControlKind::kPushButton:
        case DialogControlKind::kDefPushButton:
            return new QPushButton;
        case DialogControlKind::kEdit:
            if (control.style & DlgStyle::kMultiLine) {
                return new QPlainTextEdit;
            }
            return new QLineEdit;
        case DialogControlKind::kStatic:
            return new QLabel;
    }
    return new QWidget;
}

// Goes by the widget's real class, not the control's kind, so a factory's subclass of QPushButton,
// for example, is set up like the standard one. A widget of none of these classes gets no text,
// only its focus policy and visibility. Null text counts as empty.
void ApplyStyles(const DialogControl& control, QWidget* widget) {
    const uint32_t style = control.style;
    const QString text = QString::fromUtf8(control.text ? control.text : "");
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
        button->setText(text);
        button->setDefault(control.kind == DialogControlKind::kDefPushButton);
    } else if (auto* box = qobject_cast<QPlainTextEdit*>(widget)) {
        box->setPlainText(text);
        box->setReadOnly(style & DlgStyle::kReadOnly);
        // Without automatic horizontal scrolling a multi-line edit wraps.
        box->setLineWrapMode((style & DlgStyle::kAutoHScroll) ? QPlainTextEdit::NoWrap
                                                              : QPlainTextEdit::WidgetWidth);
        // The bars are either always there or never, so the room for text does not change as the
        // content grows.
        box->setVerticalScrollBarPolicy((style & DlgStyle::kVScroll) ? Qt::ScrollBarAlwaysOn
                                                                     : Qt::ScrollBarAlwaysOff);
        box->setHorizontalScrollBarPolicy((style & DlgStyle::kHScroll) ? Qt::ScrollBarAlwaysOn
                                                                       : Qt::ScrollBarAlwaysOff);
        box->setFrameStyle((style & DlgStyle::kBorder) ? (QFrame::StyledPanel | QFrame::Sunken)
                                                       : QFrame::NoFrame);
    } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        line->setText(text);
        line->setReadOnly(style & DlgStyle::kReadOnly);
        line->setFrame(style & DlgStyle::kBorder);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(text);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(StaticAlignment(style));
    }

    if (control.kind == DialogControlKind::kStatic) {
        widget->setFocusPolicy(Qt::NoFocus);
    } else {
        // A control that is not a tab stop still takes the focus by a click.
        widget->setFocusPolicy((style & DlgStyle::kTabStop) ? Qt::StrongFocus : Qt::ClickFocus);
    }
    // For a visible control this is a show request, which takes effect on screen together with the
    // parent.
    widget->setHidden(!(style & DlgStyle::kVisible));
}

}  // namespace

// Tries the cheapest and closest answers first: the installed face itself, the substitutes table,
// fontconfig's aliases, then its best match. If all fail the name comes back unchanged, so the
// result is empty only for an empty name.
QString ResolveDialogFontFamily(const QString& faceName) {
    // Installed faces are looked up in the list of families: hasFamily()
    // first runs fontconfig's alias rules over the name, some milliseconds
    // per call, which made the font look-ups a good part of start-up.
    const QStringList installed = QFontDatabase::families();
    const auto isInstalled = [&installed](const QString& family) {
        return installed.contains(family, Qt::CaseInsensitive);
    };
    if (isInstalled(faceName)) {
        return faceName;
    }
    bool fixedPitch = false;
    // Candidate order decides: for "MS Gothic" with only VL Gothic and TakaoGothic installed, the
    // result is "VL Gothic". Without an installed candidate the search falls through, keeping
    // `fixedPitch` for the last step.
    for (const FaceSubstitute& substitute : kSubstitutes) {
        for (const char* name : substitute.names) {
            if (faceName.compare(QString::fromUtf8(name), Qt::CaseInsensitive) != 0) {
                continue;
            }
            fixedPitch = substitute.fixedPitch;
            for (const char* candidate : substitute.candidates) {
                const QString family = QString::fromUtf8(candidate);
                if (isInstalled(family)) {
                    return family;
                }
            }
        }
    }
    // A name fontconfig knows as an alias of an installed face.
    if (QFontDatabase::hasFamily(faceName)) {
        return faceName;
    }
    QString family = FontconfigMatch(faceName, fixedPitch);
    return family.isEmpty() ? faceName : family;
}

QFont DialogFont(const DialogTemplate& tmpl) {
    QFont font(ResolveDialogFontFamily(QString::fromUtf8(tmpl.faceName)));
    // Used when there is no primary screen.
    int dpi = 96;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        dpi = qRound(screen->logicalDotsPerInchY());
    }
    font.setPixelSize(MulDiv(tmpl.pointSize, dpi, 72));
    return font;
}

// Averages over the 52 letters, rounded to nearest: dividing by 26 gives twice the average, and
// adding 1 before halving rounds it. A width of 338 gives 13, then 14 / 2 = 7, where the exact
// average is 6.5.
DialogBaseUnits DialogBaseUnitsOf(const QFont& font) {
    static const QString kLetters =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(kLetters);
    return DialogBaseUnits{(width / 26 + 1) / 2, metrics.height()};
}

// With base units 7 by 13, the rectangle (11, 12, 43, 18) becomes (19, 20, 75, 29). Position and
// size are rounded separately, so the right edge falls at 19 + 75 = 94, although 54 units
// converted at once give 95.
QRect DialogUnitsToPixels(const QRect& units, DialogBaseUnits base) {
    return QRect(MulDiv(units.x(), base.cx, 4), MulDiv(units.y(), base.cy, 8),
                 MulDiv(units.width(), base.cx, 4), MulDiv(units.height(), base.cy, 8));
}

QSize DialogUnitsToPixels(const QSize& units, DialogBaseUnits base) {
    return QSize(MulDiv(units.width(), base.cx, 4), MulDiv(units.height(), base.cy, 8));
}

// `parent` must not be null. It owns the widgets, so the pointers in the result are valid only as
// long as those children live.
DialogControls BuildDialogControls(const DialogTemplate& tmpl, QWidget* parent,
                                   const DialogControlFactory& factory) {
    const QFont font = DialogFont(tmpl);
    // The children inherit this font, so their text is drawn in the one the base units were
    // measured from.
    parent->setFont(font);
    DialogControls result;
    result.base = DialogBaseUnitsOf(font);
    result.size = DialogUnitsToPixels(QSize(tmpl.w, tmpl.h), result.base);

    std::vector<QWidget*> tabStops;
    for (const DialogControl& control : tmpl.controls) {
        QWidget* widget = factory ? factory(control) : nullptr;
        if (widget == nullptr) {
            widget = StandardControl(control);
        }
        // Must come before ApplyStyles: showing a widget that has no parent would open it as a
        // window of its own.
        widget->setParent(parent);
        ApplyStyles(control, widget);
        widget->setGeometry(
            DialogUnitsToPixels(QRect(control.x, control.y, control.w, control.h), result.base));
        // With a repeated id both widgets are built, but the later one takes the entry.
        if (control.id != -1) {
            result.byId[control.id] = widget;
        }
        if (control.style & DlgStyle::kTabStop) {
            tabStops.push_back(widget);
        }
    }
    // Links neighbours pair by pair into one chain; with fewer than two tab stops there is nothing
    // to link.
    for (size_t i = 1; i < tabStops.size(); ++i) {
        QWidget::setTabOrder(tabStops[i - 1], tabStops[i]);
    }
    return result;
}
