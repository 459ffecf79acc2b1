/*
 * Holds the selected range and fetches its marks and the pages' text lines through jobs of the
 * document session. Changes to range_ end in update_marks(), which runs one request at a time;
 * take_marks() stores the answer and paint() draws it. Text lines go their own way: want_lines()
 * starts a timer, read_lines() asks when it runs out, and over_text() looks in what lines_ keeps.
 * Both callbacks first check that their job is still the one held, so answers to dropped requests
 * change nothing.
 */
#include "view/text_selection.h"

#include "session/document_session.h"
#include "view/page_geometry.h"
#include "view/page_label.h"
#include "view/pdf_canvas.h"
#include "view/quad_fill.h"

#include <QScrollBar>

#include <algorithm>

TextSelection::TextSelection(PdfCanvas *canvas) : QObject(canvas), canvas_(canvas)
{
    rest_.setSingleShot(true);
    rest_.setInterval(REST_MS);
    connect(&rest_, &QTimer::timeout, this, &TextSelection::read_lines);
    // Pages coming into view get their marks.
    const auto view_moved = [this] {
        if (!range_)
            return;
        const auto [near_first, near_last] = pages_near_view();
        const int first = std::max(near_first, range_->first_page());
        const int last = std::min(near_last, range_->last_page());
        // Asks again only when selected pages near the view lie outside the run last asked for:
        // with 3 to 6 marked, 5 to 8 coming near leads to a new request, 4 to 5 does not.
        if (first <= last && (first < marked_pages_.first || last > marked_pages_.second))
            update_marks();
    };
    connect(canvas->verticalScrollBar(), &QScrollBar::valueChanged, this, view_moved);
    connect(canvas, &PdfCanvas::view_scaled, this, view_moved);
}

bool TextSelection::active() const
{
    // A plain press leaves both ends at one point and selects nothing, but a press that snaps to
    // more than chars counts at once. A whole page has equal ends too, hence its flag.
    return range_ &&
           (range_->whole_page || range_->snap != pdf::SnapTo::chars ||
            range_->from.page != range_->to.page || !(range_->from.point == range_->to.point));
}

void TextSelection::press(const TextPoint &at, pdf::SnapTo snap)
{
    range_ = TextRange{at, at, snap};
    update_marks();
}

void TextSelection::drag_to(const TextPoint &at)
{
    // Moves that stay on the same point start no request.
    if (!range_ || (range_->to.page == at.page && range_->to.point == at.point))
        return;
    range_->to = at;
    update_marks();
}

void TextSelection::release()
{
    if (active())
        emit made();
}

void TextSelection::select_page(int page)
{
    range_ = TextRange{{page, {}}, {page, {}}, pdf::SnapTo::chars, true};
    update_marks();
    emit made();
}

void TextSelection::clear()
{
    if (job_)
        job_->cancel();
    // With job_ empty, a late answer fails the check in update_marks() and cannot bring the marks
    // back.
    job_.reset();
    again_ = false;
    const bool had = range_ || marks_;
    range_.reset();
    marks_.reset();
    // An empty run, so the next selected page near the view counts as unmarked.
    marked_pages_ = {0, -1};
    if (had)
        canvas_->repaint_overlays();
}

const std::vector<pdf::Quad> *TextSelection::marks(int page) const
{
    if (!marks_)
        return nullptr;
    const auto it = marks_->find(page);
    return it == marks_->end() ? nullptr : &it->second;
}

std::pair<int, int> TextSelection::pages_near_view() const
{
    // Without labels the current page stands in; otherwise the first and last label give the run,
    // which relies on their being in page order.
    if (canvas_->page_labels.isEmpty())
        return {canvas_->current_page, canvas_->current_page};
    return {canvas_->page_labels.front()->page_index, canvas_->page_labels.back()->page_index};
}

void TextSelection::update_marks()
{
    DocumentSession *document = canvas_->document;
    if (!range_ || !document)
        return;
    // A drag can outrun the answers. The flag makes the callback ask once more with the range as
    // it is then, skipping the steps between.
    if (job_) {
        again_ = true;
        return;
    }
    again_ = false;
    // Only the pages near the view are marked: a selection over a thousand pages costs what
    // the few in view do, and the others are marked as they come near.
    const auto [near_first, near_last] = pages_near_view();
    const TextRange range = *range_;
    const int first = std::max(near_first, range.first_page());
    const int last = std::min(near_last, range.last_page());
    // The ends' pages are read even out of view: a drag starts and ends on them.
    std::set<int> pages{range.from.page, range.to.page};
    // With a selection on pages 2 to 3 and the view at 10 to 12, first is 10 and last 3, so only
    // the end pages are asked for.
    for (int page = first; page <= last; ++page)
        pages.insert(page);
    // Noted when asking, not when answered, so that scrolling meanwhile does not ask for the same
    // pages again.
    marked_pages_ = {first, last};
    const Job<std::shared_ptr<const Marks>> job = document->ask<std::shared_ptr<const Marks>>(
        protocol::SelectionMarks{range, std::vector<int32_t>(pages.begin(), pages.end())},
        [](std::vector<protocol::PageMarks> found) {
            auto marks = std::make_shared<Marks>();
            for (protocol::PageMarks &m : found)
                (*marks)[m.page] = std::move(m.quads);
            return std::shared_ptr<const Marks>(std::move(marks));
        });
    job_ = job;
    job.when_done(this, [this](const Job<std::shared_ptr<const Marks>> &done) {
        if (!job_ || !job_->same(done))
            return;
        // Must be emptied before update_marks() below, which would otherwise see a running job and
        // only set again_. After a failure the earlier marks stay.
        job_.reset();
        if (!done.failed())
            take_marks(done.value());
        if (again_)
            update_marks();
    });
}

void TextSelection::take_marks(std::shared_ptr<const Marks> marks)
{
    marks_ = std::move(marks);
    canvas_->repaint_overlays();
}

void TextSelection::want_lines(int page)
{
    if (page < 0 || asked_.count(page))
        return;
    for (auto it = lines_.begin(); it != lines_.end(); ++it) {
        if (it->first == page) {
            // Relinks the entry at the front without copying, so the page wanted last is dropped
            // last.
            lines_.splice(lines_.begin(), lines_, it);
            return;
        }
    }
    // Starting a running timer begins its wait anew, so of several pages wanted in quick
    // succession only the last is read.
    wanted_ = page;
    rest_.start();
}

void TextSelection::read_lines()
{
    DocumentSession *document = canvas_->document;
    const int page = wanted_;
    wanted_ = -1;
    // Checked now because the document may have changed while the timer ran.
    if (!document || page < 0 || page >= document->page_count() || asked_.count(page))
        return;
    using Lines = std::shared_ptr<const pdf::TextLines>;
    const Job<Lines> job =
        document->ask<Lines>(protocol::ReadTextLines{page}, [](pdf::TextLines lines) {
            return std::make_shared<const pdf::TextLines>(std::move(lines));
        });
    asked_.emplace(page, job);
    job.when_done(this, [this, page](const Job<Lines> &done) {
        const auto it = asked_.find(page);
        if (it == asked_.end() || !it->second.same(done))
            return;
        asked_.erase(it);
        // A cancelled page leaves no entry and can be asked for again, while a failed one is kept
        // as empty lines and is not asked for while it stays in lines_.
        if (done.cancelled())
            return;
        // A page whose text cannot be read has none.
        lines_.emplace_front(page, done.failed() ? std::make_shared<const pdf::TextLines>()
                                                 : done.value());
        if (lines_.size() > LINES_KEPT)
            lines_.pop_back();
        emit lines_read(page);
    });
}

void TextSelection::forget_document()
{
    clear();
    // Once asked_ is emptied, a late callback finds no entry for its page and adds no lines of the
    // old document.
    for (const auto &[page, job] : asked_)
        job.cancel();
    asked_.clear();
    lines_.clear();
    rest_.stop();
    wanted_ = -1;
}

bool TextSelection::over_text(const TextPoint &at) const
{
    // A page whose lines are not held gives false, just like a point off the text.
    for (const auto &[page, lines] : lines_) {
        if (page == at.page)
            return lines->over_text(at.point);
    }
    return false;
}

void TextSelection::paint(int page, const PageGeometry &geometry, const QRect &exposed,
                          const OverlayPalette &palette, QPainter &painter) const
{
    if (!marks_)
        return;
    const auto it = marks_->find(page);
    if (it == marks_->end() || it->second.empty())
        return;
    QuadFill fill(geometry, exposed, palette.selection);
    for (const pdf::Quad &q : it->second)
        fill.add(q);
    fill.paint(painter);
}
