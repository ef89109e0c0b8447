// The fixed geometry of the form and of the consent dialog. Both are laid
// out in dialog units (a quarter of the font's average character width
// across, an eighth of its height down), so they keep their proportions in
// whatever Japanese face is installed and at any screen resolution.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>
#include <QStringList>

#include <initializer_list>

class QWidget;

// Installed Japanese faces, best first: proportional for the form and the
// frame, fixed-pitch for the consent dialog (its terms are laid out with
// spaces).
QStringList ProportionalJapaneseFaces();
QStringList FixedPitchJapaneseFaces();

// The first installed face of `families` (the first when none is).
QString InstalledFace(const QStringList& families);

// That face at `points`, in pixels of the
// primary screen's logical resolution, rounded half up.
QFont DialogFont(const QStringList& families, int points);

// A widget and its rectangle in dialog units, relative to the form.
struct DialogPlacement {
    QWidget* widget;
    QRect units;
};

// Gives `form` its font and fixed size (`formUnits`), and puts each widget
// at its rectangle in pixels. A widget whose parent is placed earlier in
// the list lands at the same spot of the form as if it were the form's own.
void PlaceInDialogUnits(QWidget* form, const QFont& font, QSize formUnits,
                        std::initializer_list<DialogPlacement> placements);
