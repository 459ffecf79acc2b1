// Draws the brand logo and writes every copy of it the repository keeps:
//   assets/vln_logo.png                       the 512 x 512 picture looked up beside the program
//   src/shell/logo_embedded.cpp               the same PNG as one line of Base64, built in
//   packaging/icons/hicolor/NxN/apps/*.png    desktop icons, each drawn at its own size
// Run it from the build folder with the repository's root as its argument, then commit the
// files it wrote.
#include "shell/application.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace
{

constexpr int ICON_SIZES[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};
constexpr int SIDE = 512; // the drawing's own coordinates

const QColor RED(0xe3, 0x3f, 0x37);
const QColor RED_TINT(0xfb, 0xd9, 0xd6);
const QColor LINE_GREY(0xd3, 0xda, 0xd6);

// A sheet of paper with its top-right corner folded over, a few lines of text, and a red
// tab carrying the initial V.
void draw_logo(QPainter &p)
{
    p.setRenderHint(QPainter::Antialiasing);

    constexpr qreal left = 104, right = 416, top = 36, bottom = 476;
    constexpr qreal fold = 112, radius = 40;
    constexpr qreal stroke = 22;

    QPainterPath sheet;
    sheet.moveTo(left + radius, top);
    sheet.lineTo(right - fold, top);
    sheet.lineTo(right, top + fold);
    sheet.lineTo(right, bottom - radius);
    sheet.quadTo(right, bottom, right - radius, bottom);
    sheet.lineTo(left + radius, bottom);
    sheet.quadTo(left, bottom, left, bottom - radius);
    sheet.lineTo(left, top + radius);
    sheet.quadTo(left, top, left + radius, top);
    sheet.closeSubpath();

    QPen outline(RED, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(outline);
    p.setBrush(Qt::white);
    p.drawPath(sheet);

    QPainterPath flap;
    flap.moveTo(right - fold, top);
    flap.lineTo(right - fold, top + fold - 28);
    flap.quadTo(right - fold, top + fold, right - fold + 28, top + fold);
    flap.lineTo(right, top + fold);
    flap.closeSubpath();
    p.setBrush(RED_TINT);
    p.drawPath(flap);

    p.setPen(QPen(LINE_GREY, 26, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(166, 124), QPointF(262, 124));
    p.drawLine(QPointF(166, 196), QPointF(354, 196));
    p.drawLine(QPointF(166, 264), QPointF(354, 264));

    const QRectF tab(60, 300, 268, 148);
    p.setPen(Qt::NoPen);
    p.setBrush(RED);
    p.drawRoundedRect(tab, 34, 34);

    // The V as a letter, not a chevron: tall, with a sharp foot and square-cut arms.
    const qreal cx = tab.center().x();
    QPainterPath v;
    v.moveTo(cx - 46, tab.top() + 30);
    v.lineTo(cx, tab.bottom() - 30);
    v.lineTo(cx + 46, tab.top() + 30);
    p.setPen(QPen(Qt::white, 28, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(v);
}

QImage render(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.scale(qreal(size) / SIDE, qreal(size) / SIDE);
    draw_logo(p);
    p.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Qt maps a PNG quality of 0 to zlib's strongest level and 100 to none.
QByteArray png_bytes(const QImage &image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setQuality(quality);
    if (!writer.write(image))
        return {};
    return bytes;
}

// The strongest compression whose Base64 form ends in exactly one pad character, the form in
// which the program keeps its built-in copy.
QByteArray logo_png(const QImage &image)
{
    QByteArray chosen;
    for (int quality = 0; quality < 100; quality += 10) {
        QByteArray bytes = png_bytes(image, quality);
        if (bytes.size() % 3 == 2)
            return bytes;
        if (chosen.isEmpty())
            chosen = bytes;
    }
    return chosen;
}

bool write_file(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("wrote %s (%lld bytes)\n", qPrintable(path), static_cast<long long>(bytes.size()));
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s REPOSITORY_ROOT\n", argv[0]);
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));

    const QByteArray png = logo_png(render(SIDE));
    bool ok = write_file(root.filePath(QStringLiteral("assets/vln_logo.png")), png);

    const QByteArray source =
        "// Written by tools/make_logo.cpp from the same drawing as assets/vln_logo.png; do not "
        "edit.\n// clang-format off\n#include \"shell/logo.h\"\n\nnamespace {\nconstexpr char "
        "DATA[] = \"" +
        png.toBase64() +
        "\";\n}\n\nconst QByteArrayView EMBEDDED_LOGO_B64(DATA, sizeof DATA - 1);\n";
    ok = write_file(root.filePath(QStringLiteral("src/shell/logo_embedded.cpp")), source) && ok;

    for (int size : ICON_SIZES) {
        const QString path = root.filePath(
            QStringLiteral("packaging/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(APP_ID));
        ok = write_file(path, png_bytes(render(size), 0)) && ok;
    }
    return ok ? 0 : 1;
}
