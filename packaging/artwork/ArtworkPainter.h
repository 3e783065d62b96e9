#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QVector>

class QPainter;

// Draws the program's images and its desktop icon. Everything is drawn from
// geometry (no fonts), so the output is the same on every machine and the
// committed PNGs can be regenerated bit for bit.
class ArtworkPainter
{
public:
    struct Artwork {
        QString fileName;
        QImage image;
    };

    // The images the program carries in its resources (res/images/), each
    // also at twice the size (NAME@2x.png) for a scale factor of 2.
    static QVector<Artwork> resourceImages();
    // The application icon in the given edge length (square).
    static QImage applicationIcon(int nSize);
    // Edge lengths of the icon installed into the hicolor theme.
    static QVector<int> iconSizes();

private:
    enum class ButtonState { Normal, Hold, Click };
    using GlyphPainter = void (*)(QPainter& painter, const QColor& color, qreal inset);

    static QImage closeButton(ButtonState state, int nScale);
    static QImage minimiseButton(ButtonState state, int nScale);
    static QImage windowButton(ButtonState state, GlyphPainter paintGlyph, qreal inset, const QColor& holdTile,
                               const QColor& clickTile, int nScale);
    static QImage chainConnected(int nScale);
    static QImage chainBroken(int nScale);
    static QImage logo(int nScale);
};
