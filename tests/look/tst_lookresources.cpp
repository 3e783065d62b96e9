// The program's compiled-in look: the style sheet's rules as Qt's own CSS
// parser reads them, the images' sizes and formats, the drawn artwork, and the
// close and minimise buttons swapping their images on hover and press.
#include "ArtworkPainter.h"
#include "titlebar.h"

#include <QtGui/private/qcssparser_p.h>

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QPushButton>
#include <QtTest>

#include <algorithm>

namespace {

const QString kStyleSheet = QStringLiteral(":/res/qss/mainWidgetDefault.qss");
// The same colour as #294765 in the QWidget#titlebar rule below. overTitleBar() paints it behind
// the button images, so a new bar colour has to be changed in both places.
const QColor kTitleBarColour(0x29, 0x47, 0x65);

// A file that cannot be opened and an empty one both give an empty string, which
// styleSheetRulesInOrder checks for before it parses.
QString readResource(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// The parser files rules under indexes; their order field keeps file order.
QVector<QCss::StyleRule> rulesInFileOrder(const QCss::StyleSheet& sheet)
{
    QVector<QCss::StyleRule> rules = sheet.styleRules;
    // Ranging over a Qt hash yields its values, here the rules, in no dependable order. Only the
    // sort below makes a rule's position meaningful.
    for (const QCss::StyleRule& rule : sheet.nameIndex)
        rules << rule;
    for (const QCss::StyleRule& rule : sheet.idIndex)
        rules << rule;
    std::sort(rules.begin(), rules.end(),
              [](const QCss::StyleRule& a, const QCss::StyleRule& b) { return a.order < b.order; });
    return rules;
}

// Puts a selector back together from element name, ids and pseudo states, as in "QPushButton" +
// "#pBMin" + ":hover". Other parts, such as attribute selectors or the relation between two basic
// selectors, are not printed, so a rule that uses them needs more code here.
QString selectorText(const QCss::StyleRule& rule)
{
    QStringList selectors;
    for (const QCss::Selector& selector : rule.selectors) {
        QString text;
        for (const QCss::BasicSelector& basic : selector.basicSelectors) {
            text += basic.elementName;
            for (const QString& id : basic.ids)
                text += QLatin1Char('#') + id;
            for (const QCss::Pseudo& pseudo : basic.pseudos)
                text += QLatin1Char(':') + pseudo.name;
        }
        selectors << text;
    }
    return selectors.join(QStringLiteral(", "));
}

QString declarationsText(const QCss::StyleRule& rule)
{
    QStringList declarations;
    for (const QCss::Declaration& declaration : rule.declarations) {
        QStringList values;
        for (const QCss::Value& value : declaration.d->values) {
            // toString() gives only the path of a URI value; the url() wrapper is put back so that
            // it reads as in the style sheet and differs from a plain string.
            values << (value.type == QCss::Value::Uri ? QStringLiteral("url(%1)").arg(value.toString())
                                                       : value.toString());
        }
        declarations << declaration.d->property + QStringLiteral(": ") + values.join(QLatin1Char(' '));
    }
    return declarations.join(QStringLiteral("; "));
}

// PNG colour type 6 is 8-bit RGBA; the type byte follows the IHDR size fields.
int pngColourType(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // 26 bytes reach just far enough: signature 0-7, chunk length 8-11, "IHDR" 12-15, width 16-19,
    // height 20-23, bit depth 24, colour type 25.
    const QByteArray head = file.read(26);
    if (head.size() < 26 || !head.startsWith("\x89PNG") || head.mid(12, 4) != "IHDR")
        return -1;
    // Through unsigned char the result stays within 0 to 255 and cannot be mistaken for the -1
    // that means unreadable.
    return static_cast<unsigned char>(head.at(25));
}

// Returns the largest difference found in a single channel of a single pixel, so one stray pixel
// is enough to raise it. Pixels (10, 20, 30) and (12, 20, 25) with equal alpha give 5. The loops
// follow the size of the first image, so the second must be at least as large; callers compare
// sizes or know them beforehand.
int maxChannelDifference(const QImage& a, const QImage& b)
{
    // Both images are brought to one format with separate alpha, so that an opaque RGB32 image can
    // be compared with one that has transparency; its alpha then counts as 255.
    const QImage left = a.convertToFormat(QImage::Format_ARGB32);
    const QImage right = b.convertToFormat(QImage::Format_ARGB32);
    int nMax = 0;
    for (int y = 0; y < left.height(); ++y) {
        for (int x = 0; x < left.width(); ++x) {
            const QRgb p = left.pixel(x, y);
            const QRgb q = right.pixel(x, y);
            nMax = std::max({nMax, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                             std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return nMax;
}

// Builds what a 20 x 20 button should look like on screen: the partly transparent image laid over
// the bar's colour. A grabbed widget has that background blended in, so the bare image would not
// match it.
QImage overTitleBar(const QString& imagePath)
{
    QImage expected(20, 20, QImage::Format_RGB32);
    expected.fill(kTitleBarColour);
    QPainter painter(&expected);
    painter.drawImage(0, 0, QImage(imagePath));
    return expected;
}

}  // namespace

// The tests share no members; each loads the resources it needs, so they can run singly or in
// another order. A slot ending in _data fills a table, and the slot of the same name then runs
// once for each row.
class LookResourcesTest : public QObject
{
    Q_OBJECT

private slots:
    void styleSheetRulesInOrder_data();
    void styleSheetRulesInOrder();
    void imageSizeAndAlpha_data();
    void imageSizeAndAlpha();
    void committedArtworkMatchesDrawing_data();
    void committedArtworkMatchesDrawing();
    void buttonStatesLookDifferent_data();
    void buttonStatesLookDifferent();
    void logoIsWhiteOnTransparency();
    void windowButtonsSwapImages_data();
    void windowButtonsSwapImages();
};

void LookResourcesTest::styleSheetRulesInOrder_data()
{
    QTest::addColumn<int>("nIndex");
    QTest::addColumn<QString>("selector");
    QTest::addColumn<QString>("declarations");

    // The three pBConnect states differ only in their text colour, which goes in for %1.
    const QString connect = QStringLiteral(
        "background-color: #3c5873; font: 12px; color: %1; qproperty-iconSize: 20px 10px; border: 1px");
    // The order here is the order of the rules in the style sheet. A rule added there needs its
    // entry at the same position, and the count in styleSheetRulesInOrder has to follow.
    const struct {
        const char* selector;
        QString declarations;
    } rules[] = {
        {"MainWidget", "background-color: #f0f0f0"},
        {"QWidget#centralWidget", "background: transparent; background-color: #f0f0f0"},
        {"QWidget#tabMyPlay", "background-color: #f0f0f0"},
        {"QTabWidget", "background: transparent; background: #f0f0f0; border: 0px; width: 0px; height: 0px"},
        {"QWidget#titlebar", "background-color: #294765"},
        {"QPushButton#pBMyPlay", "font: 16px; color: #ffffff; border: 0px; background-color: #3ea5d2"},
        {"QPushButton#pBMyDownLoad", "background: transparent; font: 16px; color: #94a3b2; border: 0px"},
        {"QPushButton#pBMyCustom", "background: transparent; font: 16px; color: #94a3b2; border: 0px"},
        {"QLabel#labelTitle", "font: 16px; color: #ffffff"},
        {"QLabel#labelSpace", "background-color: #ffffff"},
        {"QLabel#labelLogo", "font: 16px; color: #ffffff"},
        {"QPushButton#pBConnect", connect.arg("#ffffff")},
        {"QPushButton#pBConnect:hover", connect.arg("#3ea5d2")},
        {"QPushButton#pBConnect:pressed", connect.arg("#3ea5d2")},
        {"QPushButton#pBClose", "border-image: url(:/res/images/ic_guanbi_normal.png)"},
        {"QPushButton#pBClose:hover", "border-image: url(:/res/images/ic_guanbi_hold.png)"},
        {"QPushButton#pBClose:pressed", "border-image: url(:/res/images/ic_guanbi_click.png)"},
        {"QPushButton#pBMin", "border-image: url(:/res/images/ic_zuixiaohua_normal.png)"},
        {"QPushButton#pBMin:hover", "border-image: url(:/res/images/ic_zuixiaohua_hold.png)"},
        {"QPushButton#pBMin:pressed", "border-image: url(:/res/images/ic_zuixiaohua_click.png)"},
        // Qt's parser prints the known value "solid" as "small-caps".
        {"QPushButton#pBMyPlay:focus", "border-width: 2px; border-style: small-caps; border-color: #ffd24a"},
        {"QPushButton#pBMyDownLoad:focus", "border-width: 2px; border-style: small-caps; border-color: #ffd24a"},
        {"QPushButton#pBMyCustom:focus", "border-width: 2px; border-style: small-caps; border-color: #ffd24a"},
        {"QPushButton#pBConnect:focus", "border-width: 2px; border-style: small-caps; border-color: #ffd24a"},
    };
    int nIndex = 0;
    for (const auto& rule : rules) {
        // The selector doubles as the row's name, and the running index ties the row to the rule
        // at the same place in the file: "MainWidget" is 0, the last focus rule 23.
        QTest::newRow(rule.selector) << nIndex << QString::fromLatin1(rule.selector) << rule.declarations;
        ++nIndex;
    }
}

void LookResourcesTest::styleSheetRulesInOrder()
{
    QFETCH(int, nIndex);
    QFETCH(QString, selector);
    QFETCH(QString, declarations);

    const QString css = readResource(kStyleSheet);
    QVERIFY2(!css.isEmpty(), "style sheet resource missing or empty");
    QCss::Parser parser(css);
    QCss::StyleSheet sheet;
    QVERIFY(parser.parse(&sheet));
    // The parser skips what it cannot read, so a damaged rule shows up as a
    // missing rule or declaration here.
    const QVector<QCss::StyleRule> rules = rulesInFileOrder(sheet);
    // Checked before the list is indexed: with exactly 24 rules, each nIndex from 0 to 23 is
    // within range. It also catches a rule added to the style sheet without a row.
    QCOMPARE(rules.size(), 24);
    QCOMPARE(selectorText(rules.at(nIndex)), selector);
    QCOMPARE(declarationsText(rules.at(nIndex)), declarations);
}

void LookResourcesTest::imageSizeAndAlpha_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");

    const struct {
        const char* name;
        QSize size;
    } images[] = {
        {"ic_guanbi_normal.png", {20, 20}},    {"ic_guanbi_hold.png", {20, 20}},
        {"ic_guanbi_click.png", {20, 20}},     {"ic_zuixiaohua_normal.png", {20, 20}},
        {"ic_zuixiaohua_hold.png", {20, 20}},  {"ic_zuixiaohua_click.png", {20, 20}},
        {"ic_connected.png", {22, 10}},        {"ic_disconnect.png", {24, 12}},
        {"img_logo.png", {96, 32}},
    };
    for (const auto& image : images) {
        const QString strName = QLatin1String(image.name);
        QTest::newRow(image.name) << QStringLiteral(":/res/images/") + strName << image.size;
        // The drawing for a scale factor of 2, beside it.
        const QString strDouble = QString(strName).replace(QStringLiteral(".png"), QStringLiteral("@2x.png"));
        QTest::newRow(qPrintable(strDouble)) << QStringLiteral(":/res/images/") + strDouble << image.size * 2;
    }
}

void LookResourcesTest::imageSizeAndAlpha()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);

    // Read from the file's own bytes, because the decoded image cannot tell: a palette PNG with
    // transparency also reports an alpha channel once loaded.
    QCOMPARE(pngColourType(path), 6);
    const QImage image(path);
    QVERIFY2(!image.isNull(), qPrintable(path));
    QCOMPARE(image.size(), size);
    QVERIFY(image.hasAlphaChannel());

    // Drawn, not blank: some pixels are fully transparent, some well visible.
    int nTransparent = 0;
    int nVisible = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int nAlpha = qAlpha(image.pixel(x, y));
            // A comparison adds 0 or 1, so these lines count pixels. Alpha from 1 to 191, as on
            // soft edges, goes into neither count.
            nTransparent += nAlpha == 0;
            nVisible += nAlpha >= 192;
        }
    }
    QVERIFY2(nTransparent > 0, "no transparency");
    // The thinnest glyph, the minimise bar, covers about a twentieth.
    QVERIFY2(nVisible >= image.width() * image.height() / 25, "almost nothing drawn");
}

void LookResourcesTest::committedArtworkMatchesDrawing_data()
{
    QTest::addColumn<QString>("committedPath");
    QTest::addColumn<QImage>("drawn");

    // The expected images are drawn afresh by ArtworkPainter on each run, so this test compares
    // the drawing code with the files it once produced.
    for (const ArtworkPainter::Artwork& artwork : ArtworkPainter::resourceImages()) {
        QTest::newRow(qPrintable(artwork.fileName))
            << QStringLiteral(":/res/images/") + artwork.fileName << artwork.image;
    }
    for (int nSize : ArtworkPainter::iconSizes()) {
        // The icons are read from the theme folder on disk, not from the resources. The macro is a
        // string literal joined to the rest at compile time, and arg() fills both %1, so a size of
        // 48 would give "/48x48/apps/tavrel-control.png".
        const QString path = QStringLiteral(TAVREL_ICON_THEME_DIR "/%1x%1/apps/tavrel-control.png").arg(nSize);
        QTest::newRow(qPrintable(QStringLiteral("icon %1").arg(nSize)))
            << path << ArtworkPainter::applicationIcon(nSize);
    }
}

void LookResourcesTest::committedArtworkMatchesDrawing()
{
    QFETCH(QString, committedPath);
    QFETCH(QImage, drawn);

    // The committed images are drawn with Qt 5; Qt 6 draws the connected
    // chain with other edge pixels, so only a Qt 5 build can tell.
    if (!TAVREL_ARTWORK_QT)
        QSKIP("the committed images are drawn with Qt 5; this build takes Qt 6");
    // Fails when the drawing code changed without "cmake --build <dir> --target artwork".
    const QImage committed(committedPath);
    QVERIFY2(!committed.isNull(), qPrintable(committedPath));
    // Needed before the pixel comparison, which walks the first image's size and reads the second
    // at the same positions.
    QCOMPARE(committed.size(), drawn.size());
    // Each channel may be off by one step: 200 in the drawing accepts 199 to 201 in the file.
    QVERIFY(maxChannelDifference(committed, drawn) <= 1);
}

void LookResourcesTest::buttonStatesLookDifferent_data()
{
    // Holds only the common start of the file names; the test adds the state, giving for example
    // ic_guanbi_hold.png.
    QTest::addColumn<QString>("button");
    QTest::newRow("close") << QStringLiteral("ic_guanbi");
    QTest::newRow("minimise") << QStringLiteral("ic_zuixiaohua");
}

void LookResourcesTest::buttonStatesLookDifferent()
{
    QFETCH(QString, button);

    const QStringList states = {QStringLiteral("normal"), QStringLiteral("hold"), QStringLiteral("click")};
    QVector<QImage> images;
    for (const QString& state : states)
        images << QImage(QStringLiteral(":/res/images/%1_%2.png").arg(button, state));
    // Starting j at i + 1 takes each pair once: normal with hold, normal with click, hold with
    // click. A pair passes when at least one pixel differs by more than 64 of 255 in some channel,
    // so a barely visible change of shade is not enough.
    for (int i = 0; i < images.size(); ++i) {
        for (int j = i + 1; j < images.size(); ++j)
            QVERIFY2(maxChannelDifference(images[i], images[j]) > 64, qPrintable(states[i] + " vs " + states[j]));
    }
}

void LookResourcesTest::logoIsWhiteOnTransparency()
{
    // ARGB32 keeps colour apart from alpha, so a half-transparent white edge pixel still reads as
    // 255, 255, 255.
    const QImage logo = QImage(QStringLiteral(":/res/images/img_logo.png")).convertToFormat(QImage::Format_ARGB32);
    int nInk = 0;
    for (int y = 0; y < logo.height(); ++y) {
        for (int x = 0; x < logo.width(); ++x) {
            const QRgb pixel = logo.pixel(x, y);
            // The colour stored under a fully transparent pixel is never seen, so it may be
            // anything and does not count as ink.
            if (qAlpha(pixel) == 0)
                continue;
            ++nInk;
            QVERIFY2(qRed(pixel) == 255 && qGreen(pixel) == 255 && qBlue(pixel) == 255,
                     qPrintable(QStringLiteral("pixel %1,%2 is not white").arg(x).arg(y)));
        }
    }
    // For the 96 x 32 logo this is 3072 / 10 = 307 pixels, counting faint edge pixels as well.
    QVERIFY(nInk >= logo.width() * logo.height() / 10);
}

void LookResourcesTest::windowButtonsSwapImages_data()
{
    QTest::addColumn<QString>("buttonName");
    QTest::addColumn<bool>("bHovered");
    QTest::addColumn<bool>("bPressed");
    QTest::addColumn<QString>("imagePath");

    QTest::newRow("close normal") << "pBClose" << false << false << ":/res/images/ic_guanbi_normal.png";
    QTest::newRow("close hover") << "pBClose" << true << false << ":/res/images/ic_guanbi_hold.png";
    // Pressed rows are hovered too, as in a real press. The style sheet's :hover and :pressed
    // rules then both match, and the row shows that the later one, :pressed, wins.
    QTest::newRow("close pressed") << "pBClose" << true << true << ":/res/images/ic_guanbi_click.png";
    QTest::newRow("min normal") << "pBMin" << false << false << ":/res/images/ic_zuixiaohua_normal.png";
    QTest::newRow("min hover") << "pBMin" << true << false << ":/res/images/ic_zuixiaohua_hold.png";
    QTest::newRow("min pressed") << "pBMin" << true << true << ":/res/images/ic_zuixiaohua_click.png";
}

void LookResourcesTest::windowButtonsSwapImages()
{
    QFETCH(QString, buttonName);
    QFETCH(bool, bHovered);
    QFETCH(bool, bPressed);
    QFETCH(QString, imagePath);

    titlebar bar(nullptr);
    // The bar stands alone here, without the main window, so it is given the style sheet directly.
    bar.setStyleSheet(readResource(kStyleSheet));
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    auto* button = bar.findChild<QPushButton*>(buttonName);
    QVERIFY(button);
    // overTitleBar() paints exactly 20 x 20, and the comparison at the end reads that image over
    // the button's whole area.
    QCOMPARE(button->size(), QSize(20, 20));

    // A real pointer move, so Qt's own enter handling marks the hover.
    QTest::mouseMove(&bar, QPoint(1, 1));
    // The move to the corner above takes the pointer off the button whatever the previous row left
    // behind, so only hovered rows bring it back.
    if (bHovered)
        QTest::mouseMove(button, button->rect().center());
    // Enter and leave events arrive through the event loop, so the state is polled until it fits
    // instead of being read once.
    QTRY_COMPARE(button->underMouse(), bHovered);
    // Gives the button its pressed look without a click, so nothing connected to clicked() runs
    // while the picture is taken.
    button->setDown(bPressed);
    // The whole bar is grabbed and the button cut out, because the button alone would lack the
    // bar's colour behind its transparent parts. mapTo() turns the button's corner into bar
    // coordinates, which equal image pixels at a scale factor of 1.
    const QImage shot = bar.grab().toImage().copy(QRect(button->mapTo(&bar, QPoint(0, 0)), button->size()));
    QVERIFY(maxChannelDifference(shot, overTitleBar(imagePath)) <= 2);
}

QTEST_MAIN(LookResourcesTest)
#include "tst_lookresources.moc"
