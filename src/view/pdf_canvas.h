#pragma once

#include "protocol/geometry.h"
#include "session/job.h"
#include "view/page_column.h"
#include "view/page_overlay.h"
#include "view/view_history.h"

#include <QList>
#include <QScrollArea>

#include <chrono>
#include <optional>

#include <vector>

class QPainter;
class PageGeometry;
class PageLabel;
class ColumnScrollBar;
class CanvasPointer;
class LinksNearView;
class TextSelection;

class DocumentSession;

namespace pdf
{
struct IRect;
} // namespace pdf

// The document view: one column of pages, drawn lazily as they come into view.
class PdfCanvas : public QScrollArea
{
    Q_OBJECT
    // What is painted over the pages takes its colours from the theme.
    Q_PROPERTY(QColor searchHitColor MEMBER search_hit_color_)
    Q_PROPERTY(QColor currentHitColor MEMBER current_hit_color_)
    Q_PROPERTY(QColor selectionColor MEMBER selection_color_)
  public:
    explicit PdfCanvas(QWidget *parent = nullptr);
    ~PdfCanvas() override;

    QWidget *container = nullptr;
    PageColumn *layout = nullptr;
    DocumentSession *document = nullptr;
    // The page widgets now in the column, in page order: those of the pages within a view's
    // height of the view. Where any page stands is the column's to say (layout->page_rect).
    QList<PageLabel *> page_labels;
    double zoom = 1.0;
    int rotation = 0;
    int current_page = 0;
    // How long a document's background work (the other pages' sizes, the thumbnails) waits at
    // most for its first view to be painted: a page slow to draw holds it up no longer.
    std::chrono::milliseconds first_view_hold{500};

    void clear_pages();
    void set_document(DocumentSession *doc);
    // Shows another version of the same document in place of the one shown: the reader's page
    // (the last one, if the new version has fewer), the point of it at the view's top, the zoom
    // and the turn stay, and each page shows its old pixels until the new ones arrive.
    void replace_document(DocumentSession *doc);
    void set_zoom(double factor);
    void rotate(int degrees);
    // keep_position keeps the reader's place over the resized pages: the page at the view's top
    // edge and the point of it there stay (under the pointer for a zoom by the wheel), and
    // across, the same fraction of the column's width at the view's centre.
    void rebuild(bool keep_position = false);
    // Pages [from, to) have had their sizes read: pages that were taken for another size take
    // theirs, and the reader's place stays where it is.
    void page_sizes_read(int from, int to);

    // The largest zoom at which the whole column's height stays within 2^30 pixels (a scroll
    // bar's range, with room) and each page within what a widget can be (16,777,215 pixels);
    // 5.0 for all but documents of hundreds of thousands of pages or pages of many metres.
    double max_zoom() const;

    // The label showing a page, or none while the page is far from the view.
    PageLabel *label_for(int page) const;

    void show_page(int index);
    void fit_width();

    // Paints the exposed part of a page from what is drawn, and asks for what is missing, which
    // shows as the page's white (or its picture at the zoom before) until it arrives; called
    // from the page's paintEvent.
    void paint_page(PageLabel *label, QPainter &painter, const QRect &exposed);
    // Asks now for what the view shows of its pages and is not drawn yet, rather than when it is
    // painted: a newly shown window paints its controls first, loading their fonts.
    void request_in_view();
    // Pixels now held for pages, in bytes, the areas being drawn included.
    qint64 pixel_bytes() const;
    // Areas asked for and not drawn yet.
    int pending_tiles() const;

    static PdfCanvas *of(QWidget *child);

    // Reading on the page: where its points stand in the view, and what is painted over it.
    // How a page stands in its widget now, whether or not the widget exists.
    PageGeometry page_geometry(int page) const;
    // A point of a page in MuPDF's page space.
    struct PagePoint {
        int page = -1;
        pdf::Point point;
    };
    // The page under a point of the viewport, and the point of it; none off the pages. With
    // nearest, a point beside or between the pages falls on the nearest page (outside its
    // bounds).
    std::optional<PagePoint> page_at(QPointF viewport_point, bool nearest = false) const;
    // Where an area of a page shows in the viewport.
    QRectF viewport_rect(int page, const pdf::Rect &area) const;
    // Brings an area of a page into view: where it is wholly in view nothing moves; otherwise
    // the view moves just enough across, and down so that the area stands about a third from
    // the top. The page becomes current.
    void show_area(int page, const pdf::Rect &area);
    // Painted over every page, in the order added; the canvas does not own it.
    void add_overlay(const PageOverlay *overlay);
    // Repaints what is painted over the pages: all of them, or one area of one page.
    void repaint_overlays();
    void repaint_overlay(int page, const pdf::Rect &area);

    static constexpr double RENDER_SCALE = 1.35;

    // Following links. The links of the pages near the view, and what the pointer does over the
    // pages: both belong to the canvas.
    LinksNearView *links = nullptr;
    CanvasPointer *pointer = nullptr;
    // The text selected on the pages, painted over them.
    TextSelection *selection = nullptr;
    // Brings a point of a page to the view's top edge and, where the page is wider than the
    // view, inside it; zoom and turn stay. A coordinate not given stands for the page's whole
    // extent (no point at all: the page's top). The place left is kept for go_back; a page
    // outside the document changes nothing.
    void go_to_target(int page, std::optional<float> x, std::optional<float> y);
    // Back to the place the last jump left, and forward again; false with nowhere to go.
    bool go_back();
    bool go_forward();

  signals:
    // The pages were scaled or turned.
    void view_scaled();

  protected:
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void _sync_current_page();
    void _render_page(PageLabel *label);
    QWidget *build_empty_card();
    QWidget *build_no_pages_note();
    std::vector<QSize> page_sizes() const;
    void update_max_zoom();
    bool newly_missing(const PageLabel *label) const;
    // What a relayout lets go of: every page's pixels (a new document), every page's kept as a
    // scaled picture until drawn again (a zoom, a turn), or those of pages whose size changed.
    enum class Redraw { all, scaled, resized };
    void relayout(std::vector<QSize> sizes, Redraw redraw);
    void place_labels_near_view();
    void remove_label(PageLabel *label);
    void release_far_pages();
    // Lets go of a page's pixels and cancels the areas it waits for; with keep_as_stale its tiles
    // stay to be shown scaled until the new ones arrive.
    void drop_pixels(PageLabel *label, bool keep_as_stale = false);
    // Asks for the areas of exposed (the label's coordinates) not drawn nor asked for yet.
    void request_missing(PageLabel *label, const QRect &exposed);
    void request_area(PageLabel *label, const QRect &want, const QRect &box, float scale,
                      qreal dpr);
    void take_area(PageLabel *label, const Job<QImage> &job, qreal dpr);
    // Takes the areas whose drawing has ended while their hand-over still waits in the event
    // queue.
    void take_drawn_areas(PageLabel *label);
    void ensure_visible(QRect area, int xmargin, int ymargin);
    void fit_column_to_view();
    class MainWindow *main_window() const;

    // A point of the view, as what it shows: kept in column terms while the pages change size.
    struct ViewPlace {
        PageColumn::Anchor down;
        double across = 0; // fraction of the column widget's width
        QPoint at;         // the point, in the viewport
    };
    ViewPlace place_at(QPoint at) const;
    void restore_place();

    OverlayPalette overlay_palette() const;

    // A place in the jumps' history: the view's top-left point, and the page that was current.
    struct HistoryPlace {
        ViewPlace place;
        int page = 0;
    };
    HistoryPlace here() const;
    // Moves the view across just enough to show an area of the viewport, or centres it on one
    // wider than the view.
    void show_across(const QRectF &seen);
    // Goes to a place of the history, if there is one.
    bool go_to_place(const std::optional<HistoryPlace> &to);
    ViewHistory<HistoryPlace> history_;

    std::vector<const PageOverlay *> overlays_;
    QColor search_hit_color_;
    QColor current_hit_color_;
    QColor selection_color_;
    ColumnScrollBar *column_bar_ = nullptr;
    double max_zoom_ = 5.0;
    int drawn_rotation_ = 0;         // the turn the pages' pixels were drawn at
    bool column_built_ = false;      // the column holds the document's pages and its stretch
    bool first_view_painted_ = true; // the document's background work has been let go
    // The place a rebuild keeps, until its restore; meanwhile the current page stays.
    std::optional<ViewPlace> pending_place_;
    // Where a zoom by the wheel keeps its point, while it runs.
    std::optional<QPoint> zoom_point_;
};
