/*
 * Turns the viewport's mouse events into link hovering, clicks, text selection and previews. The
 * event filter passes each event to a handler, and gesture_ carries the state between them: a
 * press may become a drag, and a release ends either. Hovering is worked out only while no gesture
 * runs, so a release looks again at what lies under the pointer. Links come from those the canvas
 * holds, selection goes to its TextSelection, and two timers do what happens without a mouse
 * event: opening a preview and scrolling during a drag.
 */
#include "view/canvas_pointer.h"

#include "view/link_preview.h"
#include "view/page_links.h"
#include "view/pdf_canvas.h"
#include "view/text_selection.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>

// Needs a hit made by link_at: a default LinkHit holds no links to index.
const pdf::Link &LinkHit::link() const
{
    return links->links()[index];
}

// The canvas must have made its container, links and selection by now, as they are used here.
CanvasPointer::CanvasPointer(PdfCanvas *canvas)
    : QObject(canvas), canvas_(canvas), preview_(new LinkPreview(canvas))
{
    // The pages and their column let the pointer through to the viewport, which hears every
    // move, pressed or not.
    canvas->container->setAttribute(Qt::WA_TransparentForMouseEvents);
    canvas->viewport()->setMouseTracking(true);
    canvas->viewport()->installEventFilter(this);
    rest_.setSingleShot(true);
    rest_.setInterval(PREVIEW_DELAY_MS);
    connect(&rest_, &QTimer::timeout, this, &CanvasPointer::rested);
    scroll_.setInterval(AUTO_SCROLL_MS);
    connect(&scroll_, &QTimer::timeout, this, &CanvasPointer::auto_scroll);
    // What is under a pointer that stays put changes as the view moves or links arrive.
    const auto view_moved = [this] {
        // Dismissed before hovering again: hover restarts the rest timer for the same link only
        // when no preview is showing.
        preview_->dismiss();
        if (pointer_at_ && gesture_ == Gesture::none)
            hover(*pointer_at_);
    };
    connect(canvas->verticalScrollBar(), &QScrollBar::valueChanged, this, view_moved);
    connect(canvas->horizontalScrollBar(), &QScrollBar::valueChanged, this, view_moved);
    connect(canvas, &PdfCanvas::view_scaled, this, view_moved);
    // Unlike a moved view, newly read links or lines leave a preview open if the pointer is still
    // on the same link.
    const auto page_read = [this](int) {
        if (pointer_at_ && gesture_ == Gesture::none)
            hover(*pointer_at_);
    };
    connect(canvas->links, &LinksNearView::page_read, this, page_read);
    connect(canvas->selection, &TextSelection::lines_read, this, page_read);
}

bool CanvasPointer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != canvas_->viewport())
        return false;
    switch (event->type()) {
    case QEvent::MouseMove:
        moved(static_cast<QMouseEvent *>(event)->position());
        break;
    case QEvent::MouseButtonPress:
        pressed(*static_cast<QMouseEvent *>(event));
        break;
    case QEvent::MouseButtonRelease:
        released(*static_cast<QMouseEvent *>(event));
        break;
    case QEvent::MouseButtonDblClick: {
        // The second press of a double click starts no click of its own; the first one was one.
        preview_->dismiss();
        // The release that follows finds no gesture, so it neither follows a link nor clears the
        // selected word.
        gesture_ = Gesture::none;
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            double_clicked_.start();
            double_at_ = mouse->position();
            select_at(mouse->position(), pdf::SnapTo::words);
        }
        break;
    }
    case QEvent::Leave:
        left();
        break;
    case QEvent::Wheel:
        preview_->dismiss();
        break;
    default:
        break;
    }
    // The scroll area does nothing with these itself; it still sees them.
    return false;
}

void CanvasPointer::moved(QPointF at)
{
    // Recorded during drags too, since auto_scroll reads the position from here.
    pointer_at_ = at;
    if (gesture_ == Gesture::pressed &&
        (at - press_at_).manhattanLength() >= QApplication::startDragDistance()) {
        // From here the press is a drag: a link under it is not followed.
        gesture_ = Gesture::dragging;
        pressed_link_.reset();
        preview_->dismiss();
        if (const auto from = canvas_->page_at(press_at_, true))
            canvas_->selection->press({from->page, from->point}, pdf::SnapTo::chars);
        else
            canvas_->selection->clear();
        canvas_->viewport()->setCursor(Qt::IBeamCursor);
    }
    // Tested afresh rather than as an else: the move that crosses the drag distance also extends
    // the selection to where the pointer is now.
    if (gesture_ == Gesture::dragging)
        drag_selection(at);
    if (gesture_ == Gesture::none)
        hover(at);
}

void CanvasPointer::pressed(const QMouseEvent &event)
{
    preview_->dismiss();
    rest_.stop();
    switch (event.button()) {
    case Qt::BackButton:
        emit back_pressed();
        return;
    case Qt::ForwardButton:
        emit forward_pressed();
        return;
    case Qt::LeftButton:
        // The timer is invalid until a first double click. A third press counts if it comes in
        // time and near the second; invalidating the timer then lets one double click lead to one
        // triple click at most.
        if (double_clicked_.isValid() &&
            double_clicked_.elapsed() <= QApplication::doubleClickInterval() &&
            (event.position() - double_at_).manhattanLength() < QApplication::startDragDistance()) {
            // A third press: the line. It is no click of its own either.
            double_clicked_.invalidate();
            gesture_ = Gesture::none;
            select_at(event.position(), pdf::SnapTo::lines);
            return;
        }
        gesture_ = Gesture::pressed;
        press_at_ = event.position();
        pressed_link_ = link_at(press_at_);
        // Asks for the page's lines at the press already, before it is known whether a drag
        // follows.
        if (const auto on = canvas_->page_at(press_at_))
            canvas_->selection->want_lines(on->page);
        return;
    case Qt::RightButton:
        emit menu_requested(event.globalPosition().toPoint(), event.position());
        return;
    default:
        return;
    }
}

void CanvasPointer::released(const QMouseEvent &event)
{
    if (event.button() != Qt::LeftButton)
        return;
    // Both are read before the gesture is reset, as they decide what happens to the selection and
    // the link.
    const bool click = gesture_ == Gesture::pressed;
    const bool dragged = gesture_ == Gesture::dragging;
    gesture_ = Gesture::none;
    scroll_.stop();
    if (dragged)
        canvas_->selection->release();
    else if (click)
        canvas_->selection->clear();
    // Moving from an optional leaves it engaged, hence the reset after it.
    const std::optional<LinkHit> pressed_on = std::move(pressed_link_);
    pressed_link_.reset();
    if (click && pressed_on) {
        // Press and release must hit the same link; sliding from one onto a neighbour within the
        // drag distance follows neither.
        const std::optional<LinkHit> released_on = link_at(event.position());
        if (released_on && released_on->same(*pressed_on)) {
            // Kept apart from what the follower changes: the jump may let the page's links go.
            const LinkHit followed = *pressed_on;
            emit link_clicked(followed.link());
        }
    }
    hover(event.position());
}

void CanvasPointer::left()
{
    pointer_at_.reset();
    rest_.stop();
    preview_->dismiss();
    // During a press or drag the hovered link and the cursor stay as they are until the release
    // calls hover.
    if (gesture_ != Gesture::none)
        return;
    if (hovered_) {
        hovered_.reset();
        canvas_->viewport()->unsetCursor();
        emit link_left();
    }
}

// Empty when the point is off the pages, when the page's links are not held, or when no link lies
// there.
std::optional<LinkHit> CanvasPointer::link_at(QPointF at) const
{
    const std::optional<PdfCanvas::PagePoint> on = canvas_->page_at(at);
    if (!on)
        return std::nullopt;
    std::shared_ptr<const PageLinks> links = canvas_->links->page(on->page);
    if (!links)
        return std::nullopt;
    const std::optional<size_t> index = links->at(on->point);
    if (!index)
        return std::nullopt;
    return LinkHit{on->page, std::move(links), *index};
}

// Staying on a link sends no further signal. Going straight from one link to another sends
// link_entered alone; link_left comes only when no link is under the pointer. Links without a
// target page, whose number is negative, start no preview timer.
void CanvasPointer::hover(QPointF at)
{
    std::optional<LinkHit> now = link_at(at);
    if (now && hovered_ && now->same(*hovered_)) {
        // Resting on it again after a scroll or a zoom took its preview away.
        if (!rest_.isActive() && !preview_->isVisible() && !preview_->drawing() &&
            hovered_->link().target_page >= 0)
            rest_.start();
        return;
    }
    const bool was_on_link = hovered_.has_value();
    hovered_ = std::move(now);
    rest_.stop();
    preview_->dismiss();
    if (!hovered_) {
        // Over text the pointer is an I-beam; the page's lines are read once it rests there.
        const std::optional<PdfCanvas::PagePoint> on = canvas_->page_at(at);
        if (on)
            canvas_->selection->want_lines(on->page);
        if (on && canvas_->selection->over_text({on->page, on->point}))
            canvas_->viewport()->setCursor(Qt::IBeamCursor);
        else
            canvas_->viewport()->unsetCursor();
        if (was_on_link)
            emit link_left();
        return;
    }
    canvas_->viewport()->setCursor(Qt::PointingHandCursor);
    emit link_entered(hovered_->link());
    if (hovered_->link().target_page >= 0)
        rest_.start();
}

void CanvasPointer::rested()
{
    if (!hovered_ || gesture_ != Gesture::none)
        return;
    // The link's place is worked out now and not when the timer started, so it fits the current
    // scroll and zoom.
    const pdf::Link &link = hovered_->link();
    preview_->show_target(canvas_->viewport_rect(hovered_->page, link.rect), link.target_page,
                          link.target_x, link.target_y);
}

void CanvasPointer::drag_selection(QPointF at)
{
    if (const auto to = canvas_->page_at(at, true))
        canvas_->selection->drag_to({to->page, to->point});
    // A running timer is not started again: that would restart its interval, and steady moves less
    // than 30 ms apart would hold the scrolling off.
    const QRectF view(QPointF(0, 0), QSizeF(canvas_->viewport()->size()));
    if (view.contains(at))
        scroll_.stop();
    else if (!scroll_.isActive())
        scroll_.start();
}

void CanvasPointer::auto_scroll()
{
    // Also stops once the pointer has left; the next move of the drag can start the timer again.
    if (gesture_ != Gesture::dragging || !pointer_at_) {
        scroll_.stop();
        return;
    }
    const QPointF at = *pointer_at_;
    const QSizeF size = canvas_->viewport()->size();
    // Pixels past the edge become pixels scrolled: 25 above the view scrolls up by 25, and 100
    // below it is cut to 60. Less than one pixel rounds to 0.
    const auto step = [](qreal beyond) {
        return static_cast<int>(std::clamp<qreal>(beyond, -MAX_AUTO_SCROLL, MAX_AUTO_SCROLL));
    };
    const qreal down = at.y() < 0 ? at.y() : at.y() > size.height() ? at.y() - size.height() : 0;
    const qreal across = at.x() < 0 ? at.x() : at.x() > size.width() ? at.x() - size.width() : 0;
    QScrollBar *vertical = canvas_->verticalScrollBar();
    QScrollBar *horizontal = canvas_->horizontalScrollBar();
    // The scroll bars keep the value within their range. Their signals reach view_moved, which
    // does not hover during a drag.
    vertical->setValue(vertical->value() + step(down));
    horizontal->setValue(horizontal->value() + step(across));
    // The pointer stays put while the pages move under it.
    if (const auto to = canvas_->page_at(at, true))
        canvas_->selection->drag_to({to->page, to->point});
}

// Press and release follow at once, so the word or line is selected whole and no drag is left
// open. Off the pages the old selection goes.
void CanvasPointer::select_at(QPointF at, pdf::SnapTo snap)
{
    const std::optional<PdfCanvas::PagePoint> on = canvas_->page_at(at);
    if (!on) {
        canvas_->selection->clear();
        return;
    }
    canvas_->selection->press({on->page, on->point}, snap);
    canvas_->selection->release();
}
