// Dialog templates: a dialog and its controls described in dialog units, as
// a resource script writes them, and the widgets built from them. A dialog
// unit is a quarter of the dialog font's average character width across and
// an eighth of its character height down, so a form keeps its proportions
// whatever font stands in for the one it names.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <span>

class QWidget;

// The style bits BuildDialogControls gives a meaning to (see there), with
// the values a resource script uses for them.
namespace DlgStyle {
// Every control.
constexpr uint32_t kVisible = 0x10000000;
constexpr uint32_t kBorder = 0x00800000;
constexpr uint32_t kVScroll = 0x00200000;
constexpr uint32_t kHScroll = 0x00100000;
constexpr uint32_t kTabStop = 0x00010000;
// Edit styles.
constexpr uint32_t kMultiLine = 0x00000004;
constexpr uint32_t kAutoHScroll = 0x00000080;
constexpr uint32_t kReadOnly = 0x00000800;
// Static styles (alignment is the low bits, left is 0).
constexpr uint32_t kAlignCenter = 0x00000001;
constexpr uint32_t kAlignRight = 0x00000002;
}  // namespace DlgStyle

enum class DialogControlKind {
    kPushButton,
    kDefPushButton,  // the dialog's default button
    kEdit,           // one line, or a text box with DlgStyle::kMultiLine
    kStatic,         // a text label
};

struct DialogControl {
    int id;  // -1: a control nobody refers to
    DialogControlKind kind;
    const char* text;  // UTF-8
    int x, y, w, h;    // dialog units
    uint32_t style;
};

struct DialogTemplate {
    unsigned id;
    const char* faceName;  // UTF-8; may name a Windows face, see ResolveDialogFontFamily
    int pointSize;
    int w, h;  // dialog units
    std::span<const DialogControl> controls;
};

// A face the template names, or an installed face that stands in for it:
// the face itself when installed; for the Windows Japanese faces ("MS UI
// Gothic", "MS Gothic"/"ＭＳ ゴシック", "MS PGothic"/"ＭＳ Ｐゴシック", ...)
// the installed IPA face of the same pitch; otherwise fontconfig's best
// match for the name with Japanese coverage.
QString ResolveDialogFontFamily(const QString& faceName);

// The font of a template: the resolved face at the point size, in pixels of
// the primary screen's logical resolution (as a dialog manager rounds it).
QFont DialogFont(const DialogTemplate& tmpl);

// Dialog base units of a font: the average width of the Latin letters and
// the character height, in pixels.
struct DialogBaseUnits {
    int cx;
    int cy;
};
DialogBaseUnits DialogBaseUnitsOf(const QFont& font);

// Dialog units to pixels, rounded to the nearest pixel.
QRect DialogUnitsToPixels(const QRect& units, DialogBaseUnits base);
QSize DialogUnitsToPixels(const QSize& units, DialogBaseUnits base);

// Supplies the widget for a control (the caller's own class, for example),
// or null for the standard one. A supplied widget is re-parented.
using DialogControlFactory = std::function<QWidget*(const DialogControl&)>;

// The controls of a dialog built on `parent`, by id (controls with id -1
// are built but not listed).
struct DialogControls {
    std::map<int, QWidget*> byId;
    DialogBaseUnits base{};
    QSize size;  // the dialog's client size in pixels
};

// Gives `parent` the template's font, builds every control at its pixel
// rectangle with its text and styles (visible, tab stop and tab order in
// template order, border, vertical scroll bar, multi-line, read-only,
// default button, alignment), and returns them with the dialog's client
// size. The caller sizes `parent` and sets a caption.
//   Push button   -> QPushButton (kDefPushButton: the default button)
//   Edit          -> QPlainTextEdit (multi-line, wraps, no undo when read-only)
//                    or QLineEdit
//   Static        -> QLabel (wraps words, as a static control does)
DialogControls BuildDialogControls(const DialogTemplate& tmpl, QWidget* parent,
                                   const DialogControlFactory& factory = {});
