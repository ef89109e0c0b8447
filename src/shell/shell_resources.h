// The shell's compiled-in resources: the consent dialog's template and the
// application icon.
#pragma once

#include <QIcon>

#include "ui/dialog_template.h"

constexpr unsigned IDD_LICENSE = 130;   // the consent dialog
constexpr int IDC_LICENSE_TEXT = 1002;  // its terms box
constexpr unsigned IDR_MAINFRAME_ICON = 128;

extern const DialogTemplate kLicenseDialog;  // dialog 130

// Icon group 128: every size (16 to 256 pixels), for the windows and the
// desktop.
QIcon AppIcon();
// The 16 x 16 image of icon group 128 alone (a dialog's small icon).
QIcon SmallAppIcon();

// Qt's own texts (the result box's context menu, the message boxes'
// buttons) in Japanese, as the program's, when Qt's translation is
// installed (Debian's qt6-translations-l10n). Needs the QApplication.
// False when there is none to load.
bool InstallQtTranslation();
