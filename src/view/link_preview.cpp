/*
 * Draws a strip of a link's target page and shows it in a frame by the link. show_target works out
 * the strip and the frame's place, then posts the drawing; take shows the image, unless dismiss or
 * a newer target has replaced the job. The raster box and the clip are in device pixels, the other
 * sizes in widget pixels.
 */
#include "view/link_preview.h"

#include "protocol/geometry.h"
#include "session/document_session.h"
#include "view/page_geometry.h"
#include "view/pdf_canvas.h"
#include "view/raster.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace
{

// Room between the frame and the link, and kept above the target point so that the line it
// names is not cut at its top.
constexpr int GAP = 6;
constexpr int ABOVE_POINT = 6;
constexpr int BORDER = 1;

} // namespace

LinkPreview::LinkPreview(PdfCanvas *canvas) : QFrame(canvas->viewport()), canvas_(canvas)
{
    setObjectName(QStringLiteral("linkPreview"));
    setFrameShape(QFrame::Box);
    setLineWidth(BORDER);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
}

void LinkPreview::show_target(const QRectF &beside, int page, std::optional<float> x,
                              std::optional<float> y)
{
    dismiss();
    DocumentSession *document = canvas_->document;
    if (!document || page < 0 || page >= document->page_count())
        return;
    const QSize view = canvas_->viewport()->size();
    const PageGeometry geometry = canvas_->page_geometry(page);
    const qreal dpr = geometry.dpr();
    const pdf::Rect bounds = document->page_bounds(page).value_or(FALLBACK_BOUNDS);
    const auto scale = static_cast<float>(canvas_->zoom * PdfCanvas::RENDER_SCALE * dpr);
    const pdf::IRect box = pdf::raster_box(bounds, scale, canvas_->rotation);
    // The target in the page widget's pixels, as the page itself shows it.
    const QRectF target = geometry.widget_rect({x.value_or(bounds.x0), y.value_or(bounds.y0),
                                                x.value_or(bounds.x0), y.value_or(bounds.y0)});
    // About half the view wide and a third of it high, no larger than the page.
    const int width = std::min(std::max(view.width() / 2, 160), int(box.width() / dpr));
    const int height = std::min(std::clamp(view.height() / 3, 100, 360), int(box.height() / dpr));
    // Past this check the strip is no larger than the page, so the upper limits of the two clamps
    // below are not negative.
    if (width <= 0 || height <= 0)
        return;
    // At the page's far edge the strip slides back rather than shrinks: on a page 800 wide, a
    // strip of 500 for a target at 400 would start at 394 and is moved to 300. At dpr 2 the clip
    // then runs from 600 to 1600 past box.x0.
    const int left = std::clamp(x ? int(std::floor(target.left())) - ABOVE_POINT : 0, 0,
                                int(box.width() / dpr) - width);
    const int top = std::clamp(int(std::floor(target.top())) - ABOVE_POINT, 0,
                               int(box.height() / dpr) - height);
    const pdf::IRect clip{box.x0 + int(std::lround(left * dpr)),
                          box.y0 + int(std::lround(top * dpr)),
                          box.x0 + int(std::lround((left + width) * dpr)),
                          box.y0 + int(std::lround((top + height) * dpr))};
    // Below the link where it fits, else above it; inside the view across, clear of its edges.
    const QSize frame(width + 2 * BORDER, height + 2 * BORDER);
    const int below = int(std::ceil(beside.bottom())) + GAP;
    // In a view 900 high, a frame of 302 under a link ending at 700 would reach 1008, so it goes
    // above: for a link top of 680, at 372.
    const int at_y = below + frame.height() <= view.height()
                         ? below
                         : std::max(0, int(std::floor(beside.top())) - GAP - frame.height());
    const int margin = std::min(GAP, view.width());
    // The inner max keeps the upper limit from falling below margin when the frame nearly fills
    // the view, as std::clamp requires.
    const int at_x = std::clamp(int(std::floor(beside.left())), margin,
                                std::max(margin, view.width() - frame.width() - GAP));
    resize(frame);
    const Job<QImage> job = document->draw_area(page, scale, canvas_->rotation, clip);
    // Set before when_done, which can run the callback at once for a finished job; take ignores a
    // job other than job_.
    job_ = job;
    drawing_ = true;
    job.when_done(this, [this, at = QPoint(at_x, at_y), dpr](const Job<QImage> &done) {
        take(done, at, dpr);
    });
}

void LinkPreview::take(const Job<QImage> &job, QPoint at, qreal dpr)
{
    if (!job_ || !job_->same(job))
        return;
    drawing_ = false;
    job_.reset();
    if (job.failed())
        return;
    pixmap_ = QPixmap::fromImage(job.value());
    pixmap_.setDevicePixelRatio(dpr);
    move(at);
    raise();
    show();
    update();
}

void LinkPreview::dismiss()
{
    if (job_)
        job_->cancel();
    job_.reset();
    drawing_ = false;
    if (isVisible())
        hide();
    pixmap_ = QPixmap();
}

void LinkPreview::paintEvent(QPaintEvent *event)
{
    {
        // This painter must end before QFrame::paintEvent paints the border on the same widget.
        QPainter painter(this);
        painter.fillRect(contentsRect(), Qt::white);
        painter.drawPixmap(contentsRect().topLeft(), pixmap_);
    }
    QFrame::paintEvent(event);
}
