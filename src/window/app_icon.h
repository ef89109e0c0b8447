// The application icon and Qt's own texts in Japanese, for the windows.
#pragma once

#include <QIcon>

// The application icon: every size (16 to 256 pixels), for the windows and
// the desktop.
QIcon AppIcon();
// Its 16 x 16 image alone (the consent dialog's small icon).
QIcon SmallAppIcon();

// Qt's own texts (the result box's context menu, the message boxes'
// buttons) in Japanese, as the program's, when Qt's translation is
// installed (Debian's qt6-translations-l10n). Needs the QApplication.
// False when there is none to load.
bool InstallQtTranslation();
