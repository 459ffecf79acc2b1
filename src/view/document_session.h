#pragma once

#include "pdf/document.h"
#include "protocol/geometry.h"
#include "view/job.h"

#include <QImage>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pdf
{
class WorkQueue;
}

// An open document as the GUI thread holds it. The document itself lives on a thread of its
// own, which does all that touches it (opening, reading pages, recording their content,
// searching, copying pages); recorded pages are drawn on a pool of threads shared by all
// documents. The GUI thread only posts jobs and reads their outcome, and keeps what it needs at
// hand: the page count and the page sizes. The sizes are read in order, as few as opening needs,
// then the rest a slice at a time while the document's thread has nothing else to do; until a
// page's size is read it is taken to be the size of the nearest page read.
class DocumentSession
{
  public:
    DocumentSession();
    // Cancels what is in flight and lets the document close on its own thread; returns at once.
    ~DocumentSession();
    DocumentSession(const DocumentSession &) = delete;
    DocumentSession &operator=(const DocumentSession &) = delete;

    // Opening, in its steps. open says whether a password is needed.
    Job<bool> open(const std::string &path);
    Job<bool> authenticate(const std::string &utf8);
    struct Layout {
        int count = 0;
        // The sizes read so far, from the first page on: the first page's at least, and what
        // else a few milliseconds read.
        std::vector<std::optional<pdf::Rect>> bounds;
        bool pages_missing = false;
        // The file's permissions let its text be copied.
        bool copy_allowed = true;
    };
    Job<Layout> read_layout();
    // Opens the file and reads its layout in one go, both posted at once, so that the caller can
    // build or show the window meanwhile. layout fails when the file needs a password: it is
    // read with read_layout once authenticated.
    struct Opening {
        Job<bool> opened;
        Job<Layout> layout;
    };
    Opening open_and_read_layout(const std::string &path);
    // Keeps the layout read for the GUI thread.
    void set_layout(Layout layout);
    // Records a page the view is about to ask for while the caller does something else, as a
    // launcher builds the window while its file opens. Given up once anything else is asked of
    // the document's thread (but work that waits for idle time), or the session ends.
    void record_ahead(int page);

    int page_count() const { return layout_.count; }
    bool copy_allowed() const { return layout_.copy_allowed; }
    // Unscaled, unrotated page bounds in points; none when the page cannot be read. A page whose
    // size is not read yet has the size of the nearest page read.
    std::optional<pdf::Rect> page_bounds(int index) const;
    // Whether the page's size is read, rather than taken from its neighbour.
    bool page_size_read(int index) const
    {
        return index >= 0 && index < static_cast<int>(layout_.bounds.size());
    }

    // Reads the sizes not read yet, a slice at a time when the document's thread is idle. Sizes
    // read, by these slices or on the way to a page asked for, reach sizes_read on the GUI
    // thread as the range of pages [from, to) they belong to, in page order.
    void read_remaining_sizes();
    // Work posted when_idle (the sizes above, thumbnails) waits for at most the given time, or
    // until release_background: what a reader waits for first gets the machine to itself.
    void hold_background(std::chrono::milliseconds at_most);
    void release_background();
    bool background_held() const;
    std::function<void(int from, int to)> sizes_read;

    // Work that can wait (thumbnails, links) waits for every other.
    enum class Urgency { now, when_idle };

    // Runs work(document, cancel) on the document's thread, the one thread that owns it.
    template <class T, class F> Job<T> on_document(F work, Urgency urgency = Urgency::now)
    {
        Job<T> job;
        post(urgency, [job, work, slot = slot_] {
            run_job(job, [&](const pdf::Cancel &cancel) -> T {
                if (!slot->document)
                    throw pdf::Error("no document");
                return work(*slot->document, cancel);
            });
        });
        return job;
    }

    // Records the page on the document's thread (or takes its recording kept from before) and
    // runs draw(recording, cancel) on the pool. A page that cannot be read fails the job with
    // its error after failure_prefix.
    template <class T, class F>
    Job<T> on_recording(int page, F draw, const std::string &failure_prefix = {},
                        Urgency urgency = Urgency::now)
    {
        Job<T> job;
        post(urgency, [job, draw, page, failure_prefix, urgency, slot = slot_] {
            if (job.cancel_token().aborted()) {
                job.fail(pdf::Cancelled());
                return;
            }
            pdf::Recording recording;
            try {
                if (!slot->document)
                    throw pdf::Error("no document");
                recording = slot->document->recording(page, &job.cancel_token());
            } catch (const pdf::Cancelled &e) {
                job.fail(e);
                return;
            } catch (const std::exception &e) {
                job.fail(pdf::Error(failure_prefix + e.what()));
                return;
            }
            pool_post(urgency, [job, draw, recording] {
                run_job(job, [&](const pdf::Cancel &cancel) { return draw(recording, cancel); });
            });
        });
        return job;
    }

    // The part box of a page (device pixels under scale and rotation), drawn for the screen:
    // RGB32, opaque.
    Job<QImage> draw_area(int page, float scale, int rotation, const pdf::IRect &box);
    // The whole page as an opaque RGB32 image at scale, unrotated.
    Job<QImage> render(int page, float scale, Urgency urgency = Urgency::now);

    // Documents whose threads have not ended yet, the closed ones included.
    static int threads_running();

  private:
    // What the GUI thread's sizes are delivered to, while the session lives.
    struct Receiver {
        DocumentSession *session;
    };
    struct Slot {
        std::unique_ptr<pdf::Document> document;
        std::weak_ptr<Receiver> receiver;
        // Pages whose sizes were handed to the GUI thread; none before the layout is read.
        int reported = -1;
        std::chrono::steady_clock::time_point reported_at;
    };
    void post(std::function<void()> work) { post(Urgency::now, std::move(work)); }
    void post(Urgency urgency, std::function<void()> work);
    static void pool_post(Urgency urgency, std::function<void()> work);
    static void report_sizes(Slot &slot, bool at_once);
    static Layout layout_of(pdf::Document &doc, Slot &slot);
    static void read_sizes_slice(pdf::WorkQueue *thread, std::shared_ptr<Slot> slot);
    void take_sizes(int from, std::vector<std::optional<pdf::Rect>> bounds);

    std::shared_ptr<Slot> slot_ = std::make_shared<Slot>();
    std::shared_ptr<Receiver> receiver_ = std::make_shared<Receiver>(Receiver{this});
    std::unique_ptr<pdf::WorkQueue> thread_;
    // Stops the page being recorded ahead, while it may still be.
    std::shared_ptr<pdf::Cancel> ahead_;
    Layout layout_;
    // The size a page not read yet is taken to have: the last page read that has one.
    std::optional<pdf::Rect> estimate_;
};

// A file being opened: its session, with the opening and the layout posted and not waited for.
struct PendingOpen {
    QString path;
    std::unique_ptr<DocumentSession> session;
    DocumentSession::Opening steps;
};
