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

    // The images the program carries in its resources (res/images/).
    static QVector<Artwork> resourceImages();
    // The application icon in the given edge length (square).
    static QImage applicationIcon(int nSize);
    // Edge lengths of the icon installed into the hicolor theme.
    static QVector<int> iconSizes();

private:
    enum class ButtonState { Normal, Hold, Click };
    using GlyphPainter = void (*)(QPainter& painter, const QColor& color, qreal inset);

    static QImage closeButton(ButtonState state);
    static QImage minimiseButton(ButtonState state);
    static QImage windowButton(ButtonState state, GlyphPainter paintGlyph, qreal inset, const QColor& holdTile,
                               const QColor& clickTile);
    static QImage chainConnected();
    static QImage chainBroken();
    static QImage logo();
};
