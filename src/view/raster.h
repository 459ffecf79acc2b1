#pragma once

#include <QPixmap>

namespace pdf {
class Pixmap;
}

// The one conversion from a MuPDF raster to a Qt pixmap: a deep copy at device pixel ratio 1.
QPixmap pixmap_to_qpixmap(const pdf::Pixmap &raster);
