// A dark colour scheme as desktops set one (light text on dark windows and
// fields), and what a box's picture shows under it. Header-only, for the
// Qt tests of the window and the consent dialog.
#pragma once

#include <QColor>
#include <QImage>
#include <QPalette>

// Text light, windows and fields dark, as in Breeze Dark or qt6ct's darker.
inline QPalette DarkPalette() {
    QPalette dark;
    const QColor window(0x2a, 0x2e, 0x32);
    const QColor field(0x1b, 0x1e, 0x20);
    const QColor text(0xfc, 0xfc, 0xfc);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        dark.setColor(group, QPalette::Window, window);
        dark.setColor(group, QPalette::WindowText, text);
        dark.setColor(group, QPalette::Base, field);
        dark.setColor(group, QPalette::AlternateBase, window);
        dark.setColor(group, QPalette::Text, text);
        dark.setColor(group, QPalette::Button, window);
        dark.setColor(group, QPalette::ButtonText, text);
        dark.setColor(group, QPalette::Highlight, QColor(0x3d, 0xae, 0xe9));
        dark.setColor(group, QPalette::HighlightedText, text);
    }
    return dark;
}

// The pixels of a picture of a box: white (its background) and dark (its
// text, on that background).
struct BoxPixels {
    int white = 0;
    int dark = 0;
    int total = 0;
};

inline BoxPixels CountBoxPixels(const QImage& image) {
    BoxPixels count;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            ++count.total;
            if (c.red() >= 250 && c.green() >= 250 && c.blue() >= 250) {
                ++count.white;
            } else if (c.lightness() < 100) {
                ++count.dark;
            }
        }
    }
    return count;
}
