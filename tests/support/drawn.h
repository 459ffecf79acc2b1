#pragma once

#include "pdf/document.h"
#include "pdf/pixmap.h"
#include "protocol/geometry.h"

#include <QImage>
#include <QPixmap>

// Pages drawn the way the program draws them: recorded on the calling thread, which owns the
// document, then drawn on a thread of their own with its own MuPDF context.

// The whole page as RGB without alpha on white, under scale and clockwise rotation.
pdf::Pixmap drawn_page(pdf::Document &doc, int index, float scale, int rotation);

// The part box of the page's raster (device pixels under scale and rotation), as the view's
// tiles are drawn: RGB32, opaque.
// A MuPDF raster as a Qt pixmap: a deep copy at device pixel ratio 1.
QPixmap pixmap_to_qpixmap(const pdf::Pixmap &raster);

QImage drawn_area(pdf::Document &doc, int index, float scale, int rotation, const pdf::IRect &box);
