#include "window/app_icon.h"

#include <QApplication>
#include <QIconEngine>
#include <QImage>
#include <QImageReader>
#include <QLibraryInfo>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <QTranslator>

#include <map>
#include <vector>

namespace {

constexpr int kIconSizes[] = {16, 32, 48, 64, 96, 128, 256};

QString IconFile(int size) {
    return QStringLiteral(":/icons/vemochecker-%1.png").arg(size);
}

// The icons are PNGs: read as such, without asking every image-format
// plugin whether it knows the file, which loaded (and kept) the SVG, GIF,
// ICO and JPEG plugins at every start. Null when the read fails.
QPixmap ReadIconFile(int size) {
    QImageReader reader(IconFile(size), "png");
    reader.setAutoDetectImageFormat(false);
    const QImage image = reader.read();
    return image.size() == QSize(size, size) ? QPixmap::fromImage(image) : QPixmap();
}

// The application icon with each size read when the window system first asks for
// it: X11 takes every size when a window is made, while Wayland and the
// offscreen platform take none, so a start there decodes no image.
class IconGroupEngine : public QIconEngine {
public:
    explicit IconGroupEngine(std::vector<int> sizes) : sizes_(std::move(sizes)) {}

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        const QSize actual = actualSize(size, mode, state);
        QPixmap pm = Image(Pick(size));
        if (pm.isNull()) {
            return pm;
        }
        if (pm.size() != actual) {
            pm = pm.scaled(actual, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        if (mode != QIcon::Normal && qobject_cast<QApplication*>(QCoreApplication::instance())) {
            QStyleOption option;
            pm = QApplication::style()->generatedIconPixmap(mode, pm, &option);
        }
        return pm;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        const qreal ratio =
            painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1;
        painter->drawPixmap(rect, pixmap(rect.size() * ratio, mode, state));
    }

    // The size asked for, or less: the image of the nearest size at least
    // as large, scaled down; the largest when none is.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int edge = Pick(size);
        return QSize(edge, edge).boundedTo(size);
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        QList<QSize> list;
        for (int size : sizes_) {
            if (!Image(size).isNull()) {
                list << QSize(size, size);
            }
        }
        return list;
    }

    QIconEngine* clone() const override { return new IconGroupEngine(*this); }
    QString key() const override { return QStringLiteral("vemochecker-icon-group"); }

private:
    int Pick(const QSize& size) const {
        const int wanted = std::max(size.width(), size.height());
        for (int edge : sizes_) {
            if (edge >= wanted) {
                return edge;
            }
        }
        return sizes_.back();
    }

    // The image of one size, read once.
    const QPixmap& Image(int size) {
        auto it = images_.find(size);
        if (it == images_.end()) {
            it = images_.emplace(size, ReadIconFile(size)).first;
        }
        return it->second;
    }

    std::vector<int> sizes_;  // ascending
    std::map<int, QPixmap> images_;
};

}  // namespace

QIcon AppIcon() {
    return QIcon(
        new IconGroupEngine(std::vector<int>(std::begin(kIconSizes), std::end(kIconSizes))));
}

QIcon SmallAppIcon() {
    return QIcon(new IconGroupEngine({16}));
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
