/*
 * Sets up the benchmarks' application and turns the canvas's state into work for bare MuPDF.
 * visible_areas intersects each page label's rectangle with the scrolled viewport and shifts the
 * result into raster coordinates; draw_area_bare then rasterises one such area. view_painted does
 * a similar intersection but compares it with the tiles the labels hold.
 */
#include "support.h"

#include "session/document_session.h"
#include "shell/application.h"
#include "shell/main_window.h"
#include "view/page_label.h"
#include "view/pdf_canvas.h"

#include <QRegion>
#include <QScrollBar>

namespace
{

// Runs before QApplication reads the platform's name.
int &offscreen_unless_named(int &argc)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps a reference to argc, so the caller's own variable is passed through, not
    // a copy.
    return argc;
}

} // namespace

BenchApplication::BenchApplication(int &argc, char **argv)
    : QApplication(offscreen_unless_named(argc), argv)
{
    set_up_application(*this);
}

std::vector<Area> visible_areas(MainWindow &w)
{
    std::vector<Area> areas;
    PdfCanvas *c = w.canvas;
    const QRect view(c->horizontalScrollBar()->value(), c->verticalScrollBar()->value(),
                     c->viewport()->width(), c->viewport()->height());
    const float scale = static_cast<float>(c->zoom * PdfCanvas::RENDER_SCALE);
    for (PageLabel *label : c->page_labels) {
        const QRect page = c->layout->page_rect(label->page_index);
        const QRect part = page.intersected(view);
        if (part.isEmpty())
            continue;
        const pdf::IRect box =
            pdf::raster_box(*w.document->page_bounds(label->page_index), scale, c->rotation);
        // QRect's right() and bottom() are inclusive while the clip's far edges are exclusive,
        // hence the + 1 below: a part 100 wide at local left 0 has right() 99 and gives x1 =
        // box.x0 + 100.
        const QRect local = part.translated(-page.topLeft());
        areas.push_back({label->page_index,
                         scale,
                         c->rotation,
                         {box.x0 + local.left(), box.y0 + local.top(), box.x0 + local.right() + 1,
                          box.y0 + local.bottom() + 1}});
    }
    return areas;
}

bool view_painted(MainWindow &w)
{
    PdfCanvas *c = w.canvas;
    const QRect view(QPoint(-c->container->x(), c->verticalScrollBar()->value()),
                     c->viewport()->size());
    for (PageLabel *label : c->page_labels) {
        const QRect page = c->layout->page_rect(label->page_index);
        const QRect part = page.intersected(view);
        if (part.isEmpty() || !label->failure.isEmpty())
            continue;
        QRegion drawn;
        // Tile rectangles are fractional and page-relative. Rounding outwards makes a tile ending
        // at 99.5 cover up to 100, so neighbouring tiles leave no false gap.
        for (const auto &tile : label->tiles)
            drawn += tile.logical.toAlignedRect().translated(page.topLeft());
        if (!(QRegion(part) - drawn).isEmpty())
            return false;
    }
    return true;
}

void draw_area_bare(fz_context *ctx, fz_document *doc, const Area &a)
{
    fz_page *page = fz_load_page(ctx, doc, a.page);
    const fz_matrix ctm = fz_pre_rotate(fz_scale(a.scale, a.scale), static_cast<float>(a.rotation));
    const fz_irect bbox = fz_make_irect(a.clip.x0, a.clip.y0, a.clip.x1, a.clip.y1);
    fz_pixmap *pix = fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), bbox, nullptr, 0);
    // A new pixmap's samples are uninitialised and a page need not paint its own background, so
    // the white paper is laid first.
    fz_clear_pixmap_with_value(ctx, pix, 0xff);
    fz_device *dev = fz_new_draw_device(ctx, fz_identity, pix);
    fz_run_page(ctx, page, dev, ctm, nullptr);
    fz_close_device(ctx, dev);
    fz_drop_device(ctx, dev);
    fz_drop_pixmap(ctx, pix);
    fz_drop_page(ctx, page);
}
