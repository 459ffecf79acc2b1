#include "view/raster.h"

#include "pdf/pixmap.h"

#include <QImage>

QPixmap pixmap_to_qpixmap(const pdf::Pixmap &raster)
{
    if (raster.null() || raster.width() <= 0 || raster.height() <= 0)
        return {};
    const QImage::Format format = raster.alpha() ? QImage::Format_RGBA8888 : QImage::Format_RGB888;
    // Wraps MuPDF's memory with its own stride. The copy that outlives the raster is made in
    // the format Qt draws pixmaps in, so that the pixels are copied once, not copied and then
    // converted again by the pixmap.
    const QImage view(raster.samples(), raster.width(), raster.height(), raster.stride(), format);
    return QPixmap::fromImage(view.convertToFormat(
        raster.alpha() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32));
}

qint64 pixmap_bytes(const QPixmap &pixmap)
{
    return static_cast<qint64>(pixmap.width()) * pixmap.height() * pixmap.depth() / 8;
}
