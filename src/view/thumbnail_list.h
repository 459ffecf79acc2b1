#pragma once

#include "session/job.h"

#include <QIcon>
#include <QImage>
#include <QListView>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QDrag;
struct ThumbnailImage;
class ThumbnailModel;

class DocumentSession;

// The strip of page thumbnails beside the canvas; its selection names the pages to extract.
// Every row shows a white page of its page's shape from the start; the real thumbnail is drawn
// when the row comes into view and let go again once it is far from the view. A row's icon
// shows whichever of the two the row holds, so drawing changes no row and no layout. Rows are
// a count: what a row holds is made when the row is first painted or asked for, so a long
// document costs what the strip shows, not what the document holds.
class ThumbnailList : public QListView
{
    Q_OBJECT
  public:
    ThumbnailList();

    DocumentSession *document = nullptr;
    std::optional<QString> source_path;

    void load_document(DocumentSession *doc,
                       const std::optional<QString> &source_path = std::nullopt);
    QList<int> selected_indices() const;
    // Pages [from, to) have had their sizes read: rows of another shape than was taken for
    // them are drawn again.
    void page_sizes_read(int from, int to);

    // The pages an export works on: the selection, else the current row's page, else none.
    QList<int> page_list() const;
    // Writes the pages of page_list() to a new PDF at destination, or under a temporary name
    // in the private export folder, and returns its path. A destination that is the open file
    // (through any link) is refused before anything is written. Empty when the user cancelled
    // the copy.
    QString export_selected_pages(const std::optional<QString> &destination = std::nullopt);

    // The row's icon: its real thumbnail once drawn, until then (and when the page cannot be
    // drawn) the white page. Asks for the thumbnail when it is not held.
    QIcon thumbnail_icon(int row);
    // The icon the row shows now, without asking for its thumbnail.
    QIcon row_icon(int row);
    bool has_thumbnail(int row) const;
    // Thumbnails asked for and not drawn yet.
    int pending_rows() const { return static_cast<int>(pending_.size()); }
    // Pixels now held for real thumbnails, in bytes.
    qint64 pixel_bytes() const { return pixel_bytes_; }

    // Rows by number, as a list of items would offer them.
    int count() const;
    int currentRow() const;
    void setCurrentRow(int row);
    QModelIndex row_index(int row) const;
    QRect row_rect(int row) const;
    bool is_row_selected(int row) const;
    void set_row_selected(int row, bool selected);
    void scroll_to_row(int row);

    // Runs a drag and returns its result; tests replace it to read what the drag carries.
    std::function<Qt::DropAction(QDrag *, Qt::DropActions)> run_drag;

    static constexpr double THUMB_SCALE = 0.2;
    // A page so large that its thumbnail would be longer than this on a side is drawn at the
    // scale that makes it this long: the strip shows it at icon size either way, and a hostile
    // page size must not cost gigabytes.
    static constexpr int MAX_THUMB_SIDE = 1000;
    // Thumbnails beyond one view's height from the view are let go; this bounds what is held
    // even when a few huge pages fill the view.
    static constexpr qint64 PIXEL_BUDGET_BYTES = 24LL * 1024 * 1024;

  protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void startDrag(Qt::DropActions supported_actions) override;

  private:
    // What a row holds once it has been painted or asked for.
    struct Row {
        std::shared_ptr<ThumbnailImage> image; // what the row's icon shows
        QIcon icon;
        float scale = static_cast<float>(THUMB_SCALE);
        qint64 bytes = 0;
        bool failed = false;
        std::optional<Job<QImage>> drawing; // while its thumbnail is being drawn
    };

    void fit_grid();
    // The row's state, made in its page's shape when the row has none yet.
    Row &row_at(int row);
    // Gives the row its page's shape; true when that changed it.
    bool shape_row(int row, Row &r);
    void render_rows_in(const QRect &area);
    // Asks for the row's thumbnail unless it is held, being drawn or known to fail.
    void render_row(int row);
    // ratio: the device pixel ratio the thumbnail was drawn for.
    void take_row(int row, const Job<QImage> &job, qreal ratio);
    void drop_row(int row);
    void cancel_drawing();
    void release_far_rows();

    ThumbnailModel *model_;
    // Only rows painted or asked for, in page order.
    std::map<int, Row> rows_;
    std::set<int> held_;
    std::set<int> pending_;
    qint64 pixel_bytes_ = 0;
};
