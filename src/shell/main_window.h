#pragma once

#include "protocol/geometry.h"

#include <QList>
#include <QMainWindow>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAbstractNativeEventFilter;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSlider;
class QSpinBox;
class Dialogs;
class LinkOpener;
class PdfCanvas;
class SearchMarks;
class Sidebar;
class ThumbnailList;

class DocumentSession;
class FileWatch;
struct PendingOpen;
template <class T> class Job;
namespace safe_write
{
class Folder;
}
namespace pdf
{
struct Link;
}

struct SearchHit {
    int page_index;
    pdf::Rect rect; // holds every piece of the hit
};

// The one top-level window. Each concern defines its operations in its own file: navigation in
// view/navigation.cpp, the top bar in shell/topbar.cpp, opening in actions/open_close.cpp,
// search, saving, extraction and printing in their files under actions/.
class MainWindow : public QMainWindow
{
    Q_OBJECT
  public:
    MainWindow();
    ~MainWindow() override;

    std::unique_ptr<DocumentSession> document;
    std::optional<QString> file_path;
    QList<SearchHit> search_hits;
    int search_index = -1;
    // The hits as the canvas marks them.
    std::unique_ptr<SearchMarks> search_marks;

    Sidebar *sidebar = nullptr;
    ThumbnailList *thumbnails = nullptr;
    PdfCanvas *canvas = nullptr;
    QWidget *topbar = nullptr;
    QSpinBox *page_spin = nullptr;
    QLabel *page_total = nullptr;
    QSlider *zoom_slider = nullptr;
    QLabel *zoom_label = nullptr;
    QLineEdit *search_box = nullptr;
    QLabel *file_label = nullptr;
    QLabel *search_label = nullptr;

    // Long searches, exports and print jobs show progress after this long (tests shorten it).
    int progress_delay_ms = 1000;

    // Held by a command from its first question to the user to its end, through the local
    // event loops of its dialogs and its job: meanwhile the window neither closes nor takes
    // another document or command, which would pull the document from under it or leave an
    // answer with nowhere to go. A close asked for meanwhile happens once the last one ends.
    class Busy
    {
      public:
        explicit Busy(MainWindow &window) : window_(window) { ++window_.busy_depth_; }
        ~Busy();
        Busy(const Busy &) = delete;
        Busy &operator=(const Busy &) = delete;

      private:
        MainWindow &window_;
    };
    bool busy() const { return busy_depth_ > 0; }
    // A command that arrives while another runs (the accessibility interface delivers a
    // button's action even while the window holds the mouse back) is refused before it asks
    // anything, with a word in the status bar. True when refused.
    bool refuse_while_busy();
    // A close asked for while dialogs hold the window back, which the toolkit would drop: each
    // dialog closes as its own close button would (a progress dialog cancels its job, a file
    // or print dialog answers nothing), then the window closes once its command has ended.
    void close_past_dialogs();

    // Replaces the modal dialogs (tests script them); the window takes ownership.
    void set_dialogs(std::unique_ptr<Dialogs> replacement);
    Dialogs &dialogs() const { return *dialogs_; }

    // Top bar
    QPushButton *_tool_button(const QString &text, std::optional<int> width = std::nullopt);
    QWidget *_build_topbar();

    // Theme
    void _apply_style();

    // Navigation and zoom
    void go_to_page(int index);
    void sync_page_controls();
    void set_zoom(double factor);
    // Pages [from, to) of the open document have had their sizes read: the column, the zoom's
    // limit and the strip follow.
    void page_sizes_read(int from, int to);

    // Opening and closing
    void choose_file();
    void open_pdf(const QString &path);
    // open_pdf in two halves: the file opens on the document's thread while its caller goes on,
    // as a launcher builds and shows the window; the window then waits for it and shows it.
    static PendingOpen start_opening(const QString &path);
    void finish_opening(PendingOpen pending);
    // Following the open file on disk: once it has changed and its writer is done, its new
    // version opens beside the one shown and replaces it only when it opens whole, at the
    // reader's page and place. A command running meanwhile ends first.
    FileWatch *file_watch = nullptr;
    void reload_file();

    // Search
    void search_text();
    void move_search_result(int direction);

    // Saving
    void save_as();
    void save_images();
    void _save_all_pages_as_images(const QString &path, const QString &fmt);
    // Renders one page and writes it as name in folder, encoded as name's extension says; false
    // when the user cancelled it.
    bool _save_page_image(int page_index, const safe_write::Folder &folder, const QString &name,
                          const QString &fmt);
    // Draws and encodes a page for the image export on the drawing threads; where names the
    // file it goes to, for errors.
    Job<QByteArray> encode_page(int page_index, const QString &where, const QString &fmt);

    // Extraction
    void extract_pages();

    // Printing
    void print_pdf();

    // Links: a click on one follows it, the mouse's back and forward buttons return.
    void follow_link(const pdf::Link &link);
    void go_back();
    void go_forward();
    // Replaces what web addresses are handed to (tests record them); the window takes ownership.
    void set_link_opener(std::unique_ptr<LinkOpener> replacement);
    LinkOpener &link_opener() const { return *link_opener_; }

    // Text: a selection made goes to the primary selection; a right click over the view opens
    // text_menu, whose "복사" puts the selection on the clipboard and "페이지 전체 선택"
    // selects the text of the page under the pointer.
    QMenu *text_menu = nullptr;
    // The selected text, put together on the document's thread (with progress and cancel when
    // long): UTF-8 lines joined by line breaks, NFC. None without a selection or when cancelled.
    std::optional<QString> selected_text();
    // Copies the selection to the clipboard; a document that forbids copying is told about.
    void copy_text();
    void selection_made();
    void show_text_menu(QPoint global, QPointF at);

  protected:
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

  private:
    void _create_statusbar();
    void _keep_label_widths();
    void _connect_links();
    void _connect_selection();
    // Shows a document opened: a new one at its top, a new version of the one shown where the
    // reader is.
    void show_document(std::unique_ptr<DocumentSession> opened, const QString &path,
                       bool new_version);
    struct Reload;
    Reload *reload_underway(uint64_t number) const;
    void reload_opened(Reload *reload);
    void try_reload_passwords(Reload *reload, std::vector<std::string> passwords);
    void ask_reload_password(Reload *reload);
    void reload_read_layout(Reload *reload, bool authenticated);
    void reload_laid_out(Reload *reload);
    void reload_failed(const QString &reason = {});
    void forget_reload_password();
    std::unique_ptr<Reload> reload_;
    uint64_t reloads_ = 0;
    // A password typed for a new version that did not open, tried on the next one; kept only
    // while the document is open.
    std::string reload_password_;
    // A change seen while a command ran, reloaded once it ends.
    bool reload_after_busy_ = false;
    int text_menu_page_ = -1;

    std::unique_ptr<Dialogs> dialogs_;
    std::unique_ptr<LinkOpener> link_opener_;
    int busy_depth_ = 0;
    bool close_pending_ = false;
    // Hears the window manager's close while a dialog blocks the window.
    std::unique_ptr<QAbstractNativeEventFilter> close_filter_;
};
