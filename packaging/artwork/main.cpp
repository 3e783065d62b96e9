// Writes the program's images and the desktop icon. Run by the "artwork"
// target; its output is committed, so a normal build does not need it.
#include "ArtworkPainter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

namespace {

// mkpath also succeeds when the directory already exists, and creates missing parents otherwise.
// If it fails, the short-circuit skips the save, and both failures end in the same message.
bool saveImage(const QImage& image, const QString& path)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !image.save(path, "PNG")) {
        QTextStream(stderr) << "cannot write " << path << "\n";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The program name counts as an argument, so two directories make three.
    if (args.size() != 3) {
        QTextStream(stderr) << "usage: tavrel-artwork IMAGES_DIR ICON_THEME_DIR\n"
                            << "  IMAGES_DIR      receives the program's resource images\n"
                            << "  ICON_THEME_DIR  receives <N>x<N>/apps/tavrel-control.png\n";
        return 2;
    }
    const QDir imagesDir(args.at(1));
    const QDir iconDir(args.at(2));

    bool bAllWritten = true;
    // The &= evaluates its right side even after a failure, so one unwritable file does not stop
    // the rest; the exit code is settled at the end.
    for (const ArtworkPainter::Artwork& artwork : ArtworkPainter::resourceImages())
        bAllWritten &= saveImage(artwork.image, imagesDir.filePath(artwork.fileName));
    for (int nSize : ArtworkPainter::iconSizes()) {
        // One arg() call fills both %1 marks: 48 gives 48x48/apps/tavrel-control.png.
        const QString path = iconDir.filePath(QStringLiteral("%1x%1/apps/tavrel-control.png").arg(nSize));
        bAllWritten &= saveImage(ArtworkPainter::applicationIcon(nSize), path);
    }
    return bAllWritten ? 0 : 1;
}
