#include "view/raster.h"

#include "pdf/pixmap.h"

#include <QImage>

QPixmap pixmap_to_qpixmap(const pdf::Pixmap &raster)
{
    if (raster.null() || raster.width() <= 0 || raster.height() <= 0)
        return {};
    const QImage::Format format =
        raster.alpha() ? QImage::Format_RGBA8888 : QImage::Format_RGB888;
    // Wraps MuPDF's memory with its own stride; copy() detaches before the raster is freed.
    const QImage view(raster.samples(), raster.width(), raster.height(), raster.stride(), format);
    return QPixmap::fromImage(view.copy());
}
