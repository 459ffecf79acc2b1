#include "view/page_label.h"

#include "view/pdf_canvas.h"
#include "view/raster.h"

#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

PageLabel::PageLabel(int page_index) : page_index(page_index)
{
    setAlignment(Qt::AlignCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setObjectName(QStringLiteral("pdfPage"));
    // The page's pixels cover all it shows (a failure is written on white), so neither its own
    // background nor the canvas behind it is painted first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The canvas takes the pointer over its pages.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PageLabel::set_page_size(const QSize &size)
{
    page_size_ = size;
    resize(size);
    updateGeometry();
}

QSize PageLabel::sizeHint() const
{
    return page_size_;
}
QSize PageLabel::minimumSizeHint() const
{
    return page_size_;
}

qint64 PageLabel::Tile::bytes() const
{
    return pixmap_bytes(pixmap);
}

qint64 PageLabel::tile_bytes() const
{
    qint64 bytes = 0;
    for (const Tile &t : tiles)
        bytes += t.bytes();
    for (const Tile &t : stale)
        bytes += t.bytes();
    // An area in flight takes its pixels when it arrives; it counts from the start.
    for (const Pending &p : pending)
        bytes += qint64(p.device.width()) * p.device.height() * 4;
    return bytes;
}

void PageLabel::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    // The theme draws the border with the background; only the ring outside the page's pixels
    // needs it, as the pixels cover the rest.
    const QRegion ring = QRegion(event->rect()) - contentsRect();
    if (!ring.isEmpty()) {
        painter.setClipRegion(ring);
        QStyleOption option;
        option.initFrom(this);
        style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    }
    painter.setClipRect(contentsRect());
    auto *canvas = PdfCanvas::of(this);
    if (canvas)
        canvas->paint_page(this, painter, event->rect());
    drawFrame(&painter);
}
