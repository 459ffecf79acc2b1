// Going to pages, zooming and following the current page: the canvas's side and the window's.

#include "pdf/document.h"
#include "shell/main_window.h"
#include "view/page_label.h"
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

namespace {

constexpr double WHEEL_STEP = 1.12;

} // namespace

MainWindow *PdfCanvas::main_window() const { return qobject_cast<MainWindow *>(window()); }

void PdfCanvas::show_page(int index)
{
    if (!document)
        return;
    const int count = document->page_count();
    current_page = std::clamp(index, 0, std::max(count - 1, 0));
    auto it = std::find_if(page_labels.begin(), page_labels.end(),
                           [this](PageLabel *l) { return l->page_index == current_page; });
    if (it != page_labels.end())
        ensureWidgetVisible(*it, 0, 20);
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
    if (page_labels.isEmpty())
        return;
    const int t = verticalScrollBar()->value();
    // Labels stand in page order from top to bottom: the nearest top edge is next to the first
    // label that starts below t.
    auto after = std::upper_bound(page_labels.begin(), page_labels.end(), t,
                                  [](int value, PageLabel *l) { return value < l->y(); });
    auto nearest = after;
    if (after == page_labels.end()) {
        nearest = after - 1;
    } else if (after != page_labels.begin()) {
        auto before = after - 1;
        // Equal distances go to the earlier page.
        nearest = (t - (*before)->y() <= (*after)->y() - t) ? before : after;
    }
    // Labels sharing one top (empty pages) resolve to the first of them.
    const int top = (*nearest)->y();
    while (nearest != page_labels.begin() && (*(nearest - 1))->y() == top)
        --nearest;
    const int index = (*nearest)->page_index;
    if (index == current_page)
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
            if (MainWindow *w = main_window())
                w->set_zoom(zoom * step);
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
