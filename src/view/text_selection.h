#pragma once

#include "protocol/geometry.h"
#include "protocol/page_values.h"
#include "session/job.h"
#include "view/page_overlay.h"

#include <QObject>
#include <QTimer>

#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class PdfCanvas;

using TextPoint = pdf::TextPoint;
using TextRange = pdf::TextRange;

// The text selected on the canvas's pages, and its mark painted over them. The marks of the
// pages near the view are worked out on the document's thread as the selection changes; the
// mark trails the pointer by the time that takes, and the window never waits for it. The lines
// of the pages the pointer rests on are kept too, so that the pointer can show when it is over
// text without asking anyone.
class TextSelection : public QObject, public PageOverlay
{
    Q_OBJECT
  public:
    explicit TextSelection(PdfCanvas *canvas);

    // Starts a selection at a point: nothing yet for chars (the drag extends it), the word or
    // line there otherwise.
    void press(const TextPoint &at, pdf::SnapTo snap);
    void drag_to(const TextPoint &at);
    // The selection is made: made() follows.
    void release();
    // Selects all text of a page; made() follows.
    void select_page(int page);
    void clear();
    // Clears the selection and lets go of every page's lines: the document is another.
    void forget_document();

    const std::optional<TextRange> &range() const { return range_; }
    // Whether a selection is held: its ends apart (it may still hold no text, as a drag over an
    // empty area).
    bool active() const;

    // Whether the marks of the pages near the view are worked out for the selection as it is.
    bool marks_current() const { return !job_ && !again_; }
    // The quads marked on a page.
    const std::vector<pdf::Quad> *marks(int page) const;

    // The pointer rests on a page: its lines are asked for, unless held or asked for.
    void want_lines(int page);
    // Whether a point lies on a line of text, from the lines held: nothing is read or waited for.
    bool over_text(const TextPoint &at) const;
    // Lines are kept for this many pages, those used last.
    static constexpr size_t LINES_KEPT = 8;
    // How long the pointer rests on a page before its lines are read.
    static constexpr int REST_MS = 100;

    void paint(int page, const PageGeometry &geometry, const QRect &exposed,
               const OverlayPalette &palette, QPainter &painter) const override;

  signals:
    void made();
    void lines_read(int page);

  private:
    // Works out the marks again, or once the marks being worked out are in.
    void update_marks();
    using Marks = std::map<int, std::vector<pdf::Quad>>;
    void take_marks(std::shared_ptr<const Marks> marks);
    // The pages the view has widgets for.
    std::pair<int, int> pages_near_view() const;
    void read_lines();

    PdfCanvas *canvas_;
    std::optional<TextRange> range_;
    // Shared with the job that worked them out: a page of a million characters is not copied.
    std::shared_ptr<const Marks> marks_;
    std::pair<int, int> marked_pages_{0, -1};
    std::optional<Job<std::shared_ptr<const Marks>>> job_;
    bool again_ = false;

    QTimer rest_;
    int wanted_ = -1;
    std::list<std::pair<int, std::shared_ptr<const pdf::TextLines>>> lines_;
    std::map<int, Job<std::shared_ptr<const pdf::TextLines>>> asked_;
};
