/*
 * Paints the application's bitmaps in code: window buttons, link status chains, logo and icon.
 * resourceImages pairs file names with the images at scales 1 and 2, while applicationIcon takes a
 * pixel size directly. The public drawing functions create a transparent image, scale the painter
 * and then draw in fixed 1x coordinates through the paint helpers, so one set of numbers serves
 * each size. The helpers set the pen or brush they draw with and leave it changed, so none relies
 * on what was painted before.
 */
#include "ArtworkPainter.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

// Colours of the title bar's palette, so the buttons sit in it naturally.
const QColor kGlyphIdle(0xC8, 0xD3, 0xDF);
const QColor kWhite(0xFF, 0xFF, 0xFF);
const QColor kCloseHold(0xE5, 0x53, 0x4B);
const QColor kCloseClick(0xB9, 0x3A, 0x33);
const QColor kMinHold(0x3E, 0xA5, 0xD2);
const QColor kMinClick(0x2B, 0x83, 0xAB);
const QColor kLinked(0x5C, 0xD0, 0x8E);
const QColor kBroken(0xF0, 0x84, 0x6C);
const QColor kIconTop(0x35, 0x5E, 0x86);
const QColor kIconBottom(0x29, 0x47, 0x65);
const QColor kAccent(0x3E, 0xA5, 0xD2);

QImage transparentImage(int nWidth, int nHeight)
{
    QImage image(nWidth, nHeight, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so the fill is needed before blending onto it.
    image.fill(Qt::transparent);
    return image;
}

// The drawing code works in the 1x image's coordinates; a larger scale
// draws the same geometry with more pixels.
QImage scaledImage(int nWidth, int nHeight, int nScale)
{
    return transparentImage(nWidth * nScale, nHeight * nScale);
}

void beginScaledPainting(QPainter& painter, int nScale)
{
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Has to match the scale given to scaledImage, or the drawing would not fill the image or
    // would be cut off.
    painter.scale(nScale, nScale);
}

void beginSmoothPainting(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing, true);
}

QPen roundPen(const QColor& color, qreal width)
{
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// The hover and pressed states of the window buttons sit on a rounded tile.
void paintButtonTile(QPainter& painter, const QColor& color)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(QRectF(0.5, 0.5, 19.0, 19.0), 4.0, 4.0);
}

void paintCross(QPainter& painter, const QColor& color, qreal inset)
{
    painter.setPen(roundPen(color, 1.7));
    // With an inset of 5.5 both diagonals run between 5.5 and 14.5, centred on 10.
    painter.drawLine(QPointF(inset, inset), QPointF(20.0 - inset, 20.0 - inset));
    painter.drawLine(QPointF(20.0 - inset, inset), QPointF(inset, 20.0 - inset));
}

void paintBar(QPainter& painter, const QColor& color, qreal inset)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(QRectF(inset, 9.0, 20.0 - 2.0 * inset, 2.0), 1.0, 1.0);
}

// One link of a chain: a pill outline.
void paintLink(QPainter& painter, const QRectF& rect, const QColor& color)
{
    painter.setPen(roundPen(color, 1.6));
    painter.setBrush(Qt::NoBrush);
    // Half the height makes the ends semicircles: 3.5 for the 7-unit links.
    const qreal radius = rect.height() / 2.0;
    painter.drawRoundedRect(rect, radius, radius);
}

// The robot head of the logo and the icon, laid out on a 32 x 32 grid.
void paintEmblem(QPainter& painter, const QColor& color, const QColor& eyeColor, bool bFilled)
{
    const QRectF head(4.0, 10.0, 24.0, 18.0);
    // The outline is stroked 1 unit beyond the rectangle, so it reaches x 3 and 29 and touches the
    // ears; the filled head ends at 4 and 28 and leaves a 1-unit gap.
    painter.setPen(bFilled ? Qt::NoPen : roundPen(color, 2.0));
    painter.setBrush(bFilled ? QBrush(color) : QBrush(Qt::NoBrush));
    painter.drawRoundedRect(head, 5.0, 5.0);

    // Ears.
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(QRectF(0.5, 15.0, 2.5, 8.0), 1.2, 1.2);
    painter.drawRoundedRect(QRectF(29.0, 15.0, 2.5, 8.0), 1.2, 1.2);

    // Antenna.
    painter.setPen(roundPen(color, 2.0));
    // The round cap extends the stem by 1 unit, down to the head's top edge at y 10.
    painter.drawLine(QPointF(16.0, 9.0), QPointF(16.0, 5.5));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(16.0, 3.8), 2.3, 2.3);

    // Face.
    painter.setBrush(eyeColor);
    // Painted after the head so that it lies on top; 11.5 and 20.5 are each 4.5 from the middle at
    // 16.
    painter.drawEllipse(QPointF(11.5, 17.5), 2.6, 2.6);
    painter.drawEllipse(QPointF(20.5, 17.5), 2.6, 2.6);
    painter.setPen(roundPen(eyeColor, 1.8));
    painter.drawLine(QPointF(12.5, 23.0), QPointF(19.5, 23.0));
}

// The product name in stroked capitals, each letter on a cell of the given size.
void paintWordmark(QPainter& painter, const QPointF& origin, qreal letterWidth, qreal height, qreal advance)
{
    const qreal w = letterWidth;
    const qreal h = height;
    QVector<QPainterPath> letters;

    QPainterPath t;  // T
    t.moveTo(0, 0);
    t.lineTo(w, 0);
    // moveTo starts a separate stroke, so the pen does not draw the way back from the bar's end.
    t.moveTo(w / 2, 0);
    t.lineTo(w / 2, h);
    letters << t;

    QPainterPath a;  // A
    a.moveTo(0, h);
    a.lineTo(w / 2, 0);
    a.lineTo(w, h);
    // At 0.64 of the height the legs stand at 0.18w and 0.82w; the bar stops a little short of
    // both and the pen's width closes the gap.
    a.moveTo(w * 0.24, h * 0.64);
    a.lineTo(w * 0.76, h * 0.64);
    letters << a;

    QPainterPath v;  // V
    v.moveTo(0, 0);
    v.lineTo(w / 2, h);
    v.lineTo(w, 0);
    letters << v;

    QPainterPath r;  // R
    r.moveTo(0, h);
    r.lineTo(0, 0);
    r.lineTo(w * 0.6, 0);
    // The arc's box is centred on 0.6w, where the line above ended, and the sweep of -180 runs
    // clockwise from its top to its bottom at 0.54h. For a width of 7.5 the box spans 1.5 to 7.5.
    r.arcTo(QRectF(w * 0.2, 0, w * 0.8, h * 0.54), 90, -180);
    r.lineTo(0, h * 0.54);
    r.moveTo(w * 0.5, h * 0.54);
    r.lineTo(w, h);
    letters << r;

    QPainterPath e;  // E
    e.moveTo(w, 0);
    e.lineTo(0, 0);
    e.lineTo(0, h);
    e.lineTo(w, h);
    e.moveTo(0, h / 2);
    e.lineTo(w * 0.8, h / 2);
    letters << e;

    QPainterPath l;  // L
    l.moveTo(0, 0);
    l.lineTo(0, h);
    l.lineTo(w, h);
    letters << l;

    // drawPath would fill open outlines such as the V if a brush were set.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(kWhite, 1.9, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    for (int i = 0; i < letters.size(); ++i)
        painter.drawPath(letters[i].translated(origin + QPointF(advance * i, 0)));
}

}  // namespace

QVector<ArtworkPainter::Artwork> ArtworkPainter::resourceImages()
{
    QVector<Artwork> images;
    for (int nScale : {1, 2}) {
        // Qt picks NAME@2x.png beside NAME.png at a device pixel ratio of 2.
        const QString strSuffix = nScale == 1 ? QStringLiteral(".png") : QStringLiteral("@2x.png");
        images << Artwork{QStringLiteral("ic_guanbi_normal") + strSuffix, closeButton(ButtonState::Normal, nScale)}
               << Artwork{QStringLiteral("ic_guanbi_hold") + strSuffix, closeButton(ButtonState::Hold, nScale)}
               << Artwork{QStringLiteral("ic_guanbi_click") + strSuffix, closeButton(ButtonState::Click, nScale)}
               << Artwork{QStringLiteral("ic_zuixiaohua_normal") + strSuffix, minimiseButton(ButtonState::Normal, nScale)}
               << Artwork{QStringLiteral("ic_zuixiaohua_hold") + strSuffix, minimiseButton(ButtonState::Hold, nScale)}
               << Artwork{QStringLiteral("ic_zuixiaohua_click") + strSuffix, minimiseButton(ButtonState::Click, nScale)}
               << Artwork{QStringLiteral("ic_connected") + strSuffix, chainConnected(nScale)}
               << Artwork{QStringLiteral("ic_disconnect") + strSuffix, chainBroken(nScale)}
               << Artwork{QStringLiteral("img_logo") + strSuffix, logo(nScale)};
    }
    return images;
}

QVector<int> ArtworkPainter::iconSizes()
{
    return {48, 128, 256};
}

QImage ArtworkPainter::applicationIcon(int nSize)
{
    QImage image = transparentImage(nSize, nSize);
    QPainter painter(&image);
    beginSmoothPainting(painter);
    painter.scale(nSize / 32.0, nSize / 32.0);

    QLinearGradient background(0, 0, 0, 32);
    background.setColorAt(0.0, kIconTop);
    background.setColorAt(1.0, kIconBottom);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawRoundedRect(QRectF(1.0, 1.0, 30.0, 30.0), 7.0, 7.0);

    // The emblem, shrunk into the tile with a margin.
    painter.translate(5.0, 4.5);
    // Follows the translation, so the offset itself is not shrunk: the emblem's middle at x 16
    // lands on 5 + 16 * 0.6875 = 16, the middle of the tile.
    painter.scale(22.0 / 32.0, 22.0 / 32.0);
    paintEmblem(painter, kWhite, kAccent, true);
    return image;
}

QImage ArtworkPainter::closeButton(ButtonState state, int nScale)
{
    return windowButton(state, paintCross, 5.5, kCloseHold, kCloseClick, nScale);
}

QImage ArtworkPainter::minimiseButton(ButtonState state, int nScale)
{
    return windowButton(state, paintBar, 5.0, kMinHold, kMinClick, nScale);
}

// Idle: the light glyph alone; hover: white on a tile; pressed: a darker
// tile and a slightly smaller glyph, as if pushed in.
QImage ArtworkPainter::windowButton(ButtonState state, GlyphPainter paintGlyph, qreal inset,
                                    const QColor& holdTile, const QColor& clickTile, int nScale)
{
    QImage image = scaledImage(20, 20, nScale);
    QPainter painter(&image);
    beginScaledPainting(painter, nScale);
    switch (state) {
    case ButtonState::Normal:
        paintGlyph(painter, kGlyphIdle, inset);
        break;
    case ButtonState::Hold:
        paintButtonTile(painter, holdTile);
        paintGlyph(painter, kWhite, inset);
        break;
    case ButtonState::Click:
        paintButtonTile(painter, clickTile);
        // For the cross the inset goes from 5.5 to 6, so it shrinks from 9 to 8 units across.
        paintGlyph(painter, kWhite, inset + 0.5);
        break;
    }
    return image;
}

QImage ArtworkPainter::chainConnected(int nScale)
{
    QImage image = scaledImage(22, 10, nScale);
    QPainter painter(&image);
    beginScaledPainting(painter, nScale);
    // The links span x 1 to 13 and 9 to 21, so they overlap between 9 and 13.
    const QRectF left(1.0, 1.5, 12.0, 7.0);
    const QRectF right(9.0, 1.5, 12.0, 7.0);
    paintLink(painter, left, kLinked);
    paintLink(painter, right, kLinked);
    // Lay the left link over the right one at the top, so the two interlock.
    painter.setClipRect(QRectF(9.5, 0.0, 4.0, 4.5));
    // Both links share one colour, so painting the left one again would not show it lying on top;
    // the right one's stroke has to be erased inside the clip first.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillRect(QRectF(0.0, 0.0, 22.0, 10.0), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // The clip is still set, so only the upper crossing is redrawn; at the lower one the right
    // link stays on top.
    paintLink(painter, left, kLinked);
    return image;
}

QImage ArtworkPainter::chainBroken(int nScale)
{
    QImage image = scaledImage(24, 12, nScale);
    QPainter painter(&image);
    beginScaledPainting(painter, nScale);
    // The links end at 10 and begin again at 14, a gap of 4 centred on x 12 for the sparks.
    paintLink(painter, QRectF(1.0, 2.5, 9.0, 7.0), kBroken);
    paintLink(painter, QRectF(14.0, 2.5, 9.0, 7.0), kBroken);
    // Sparks where the links came apart.
    painter.setPen(roundPen(kBroken, 1.2));
    painter.drawLine(QPointF(12.0, 0.8), QPointF(12.0, 2.6));
    painter.drawLine(QPointF(12.0, 9.4), QPointF(12.0, 11.2));
    painter.drawLine(QPointF(11.0, 6.0), QPointF(13.0, 6.0));
    return image;
}

QImage ArtworkPainter::logo(int nScale)
{
    QImage image = scaledImage(96, 32, nScale);
    QPainter painter(&image);
    beginScaledPainting(painter, nScale);
    // An outlined head: only white strokes, the title bar shows through.
    paintEmblem(painter, kWhite, kWhite, false);
    // Letters run from y 10 to 22, centred on the 32-unit height. The sixth starts at 37 + 5 * 9.8
    // = 86 and ends at 93.5, so with the pen's cap it still fits into 96.
    paintWordmark(painter, QPointF(37.0, 10.0), 7.5, 12.0, 9.8);
    return image;
}
