// Going to pages, zooming and following the current page: the canvas's side and the window's.

#include "session/document_session.h"
#include "shell/main_window.h"
#include "view/pdf_canvas.h"
#include "view/thumbnail_list.h"

#include <QLabel>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace
{

constexpr double WHEEL_STEP = 1.12;

// Along one axis: centres an area longer than the view, else moves the view just enough to
// show its far or near edge. first and last are the area's edges, view_first the view's.
void scroll_to_show(QScrollBar *bar, int first, int last, int view_first, int view_length)
{
    const int view_last = view_first + view_length - 1;
    if (last - first + 1 > view_length)
        bar->setValue((first + last) / 2 - view_length / 2);
    else if (last > view_last)
        bar->setValue(last - view_length + 1);
    else if (first < view_first)
        bar->setValue(first);
}

} // namespace

MainWindow *PdfCanvas::main_window() const
{
    return qobject_cast<MainWindow *>(window());
}

void PdfCanvas::show_page(int index)
{
    if (!document)
        return;
    const int count = document->page_count();
    // A jump made before a zoom's restore has run is where the reader wants to be.
    pending_place_.reset();
    current_page = std::clamp(index, 0, std::max(count - 1, 0));
    if (current_page < layout->page_count())
        ensure_visible(layout->page_rect(current_page), 0, 20);
}

void PdfCanvas::ensure_visible(QRect area, int xmargin, int ymargin)
{
    // As QScrollArea brings a child widget into view; the page may have no widget yet. The area
    // and the view are in the column's rows.
    const QRect visible(QPoint(-container->x(), verticalScrollBar()->value()), viewport()->size());
    if (visible.contains(area))
        return;
    area.adjust(-xmargin, -ymargin, xmargin, ymargin);
    scroll_to_show(horizontalScrollBar(), area.left(), area.right(), visible.left(),
                   visible.width());
    scroll_to_show(verticalScrollBar(), area.top(), area.bottom(), visible.top(), visible.height());
}

void PdfCanvas::fit_width()
{
    if (!document)
        return;
    const std::optional<pdf::Rect> bounds = document->page_bounds(current_page);
    if (!bounds)
        return; // a page that cannot be read leaves the zoom as it is
    const double available = std::max(320, viewport()->width() - 68);
    const double base = (rotation == 90 || rotation == 270) ? bounds->height() : bounds->width();
    if (!(base > 0))
        return;
    if (MainWindow *w = main_window())
        w->set_zoom(available / (base * RENDER_SCALE));
}

void PdfCanvas::_sync_current_page()
{
    // While a zoom or rotation waits to put the reader's place back, the scroll value is stale.
    if (pending_place_)
        return;
    const int index = layout->page_nearest_to(verticalScrollBar()->value());
    if (index < 0 || index == current_page)
        return;
    current_page = index;
    if (MainWindow *w = main_window())
        w->sync_page_controls();
}

void PdfCanvas::wheelEvent(QWheelEvent *event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        const int dy = event->angleDelta().y();
        if (dy != 0) {
            const double step = dy > 0 ? WHEEL_STEP : 1.0 / WHEEL_STEP;
            // The point under the pointer stays there, as the rebuild keeps it.
            zoom_point_ = event->position().toPoint();
            if (MainWindow *w = main_window())
                w->set_zoom(zoom * step);
            zoom_point_.reset();
            event->accept();
            return;
        }
    }
    QScrollArea::wheelEvent(event);
}

void MainWindow::go_to_page(int index)
{
    if (!document)
        return;
    canvas->show_page(index);
    sync_page_controls();
}

void MainWindow::sync_page_controls()
{
    {
        const QSignalBlocker block(page_spin);
        page_spin->setValue(canvas->current_page + 1);
    }
    thumbnails->setCurrentRow(canvas->current_page);
}

void MainWindow::page_sizes_read(int from, int to)
{
    const double zoom = canvas->zoom;
    canvas->page_sizes_read(from, to);
    thumbnails->page_sizes_read(from, to);
    // A page larger than the one it was taken for can lower the largest zoom.
    if (canvas->zoom != zoom)
        set_zoom(canvas->zoom);
}

void MainWindow::set_zoom(double factor)
{
    const double zoom = std::clamp(factor, 0.25, std::max(0.25, canvas->max_zoom()));
    // Whole percent, exact halves to the even neighbour.
    const int percent = static_cast<int>(std::nearbyint(zoom * 100.0));
    {
        const QSignalBlocker block(zoom_slider);
        zoom_slider->setValue(percent);
    }
    zoom_label->setText(QStringLiteral("%1%").arg(percent));
    canvas->set_zoom(zoom);
}
