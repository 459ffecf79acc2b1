/*
 * Counts pixmap bytes in 64 bits: 100 by 50 at depth 32 gives 20000.
 */
#include "view/raster.h"

#include <QImage>

qint64 pixmap_bytes(const QPixmap &pixmap)
{
    return static_cast<qint64>(pixmap.width()) * pixmap.height() * pixmap.depth() / 8;
}
