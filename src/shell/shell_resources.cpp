#include "shell/shell_resources.h"

#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QLibraryInfo>
#include <QPixmap>
#include <QTranslator>

namespace {

using namespace DlgStyle;

// clang-format off
constexpr DialogControl kLicenseControls[] = {
    {1, DialogControlKind::kPushButton, "同意する", 112, 118, 50, 14,
     kVisible | kTabStop},
    {2, DialogControlKind::kDefPushButton, "同意しない", 195, 118, 50, 14,
     kVisible | kTabStop},
    {-1, DialogControlKind::kStatic,
     "本ツールをご利用いただく前に、以下の内容に同意していただく必要があります。",
     7, 7, 344, 20, kVisible},
    {IDC_LICENSE_TEXT, DialogControlKind::kEdit, "", 7, 27, 344, 85,
     kVisible | kBorder | kVScroll | kMultiLine | kReadOnly},
};
// clang-format on

constexpr int kIconSizes[] = {16, 32, 48, 64, 96, 128, 256};

QString IconFile(int size) {
    return QStringLiteral(":/icons/vemochecker-%1.png").arg(size);
}

// The icons are PNGs: read as such, without asking every image-format
// plugin whether it knows the file, which loaded (and kept) the SVG, GIF,
// ICO and JPEG plugins at every start.
void AddIconFile(QIcon& icon, int size) {
    QImageReader reader(IconFile(size), "png");
    reader.setAutoDetectImageFormat(false);
    const QImage image = reader.read();
    if (!image.isNull()) {
        icon.addPixmap(QPixmap::fromImage(image));
    }
}

}  // namespace

const DialogTemplate kLicenseDialog{IDD_LICENSE, "ＭＳ ゴシック", 9, 358, 139, kLicenseControls};

QIcon AppIcon() {
    QIcon icon;
    for (int size : kIconSizes) {
        AddIconFile(icon, size);
    }
    return icon;
}

QIcon SmallAppIcon() {
    QIcon icon;
    AddIconFile(icon, 16);
    return icon;
}

bool InstallQtTranslation() {
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_ja"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}
