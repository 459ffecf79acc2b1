#include "view/page_label.h"

#include "view/pdf_canvas.h"

#include <QPaintEvent>
#include <QPainter>

PageLabel::PageLabel(int page_index) : page_index(page_index)
{
    setAlignment(Qt::AlignCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setObjectName(QStringLiteral("pdfPage"));
}

void PageLabel::set_page_size(const QSize &size)
{
    page_size_ = size;
    resize(size);
    updateGeometry();
}

QSize PageLabel::sizeHint() const { return page_size_; }
QSize PageLabel::minimumSizeHint() const { return page_size_; }

qint64 PageLabel::Tile::bytes() const
{
    return static_cast<qint64>(pixmap.width()) * pixmap.height() * pixmap.depth() / 8;
}

qint64 PageLabel::tile_bytes() const
{
    qint64 bytes = 0;
    for (const Tile &t : tiles)
        bytes += t.bytes();
    return bytes;
}

void PageLabel::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    // The theme's border is drawn with the background, before this; the page stays inside it.
    painter.setClipRect(contentsRect());
    auto *canvas = PdfCanvas::of(this);
    if (canvas)
        canvas->paint_page(this, painter, event->rect());
    drawFrame(&painter);
}
