#pragma once

#include "pdf/document.h"
#include "pdf/geometry.h"
#include "view/job.h"

#include <QImage>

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
// hand: the page count and the page sizes.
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
        std::vector<std::optional<pdf::Rect>> bounds;
        bool pages_missing = false;
    };
    Job<Layout> read_layout();
    // Keeps the layout read for the GUI thread.
    void set_layout(Layout layout) { layout_ = std::move(layout); }

    int page_count() const { return static_cast<int>(layout_.bounds.size()); }
    // Unscaled, unrotated page bounds in points; none when the page cannot be read.
    std::optional<pdf::Rect> page_bounds(int index) const;

    // Runs work(document, cancel) on the document's thread.
    template <class T, class F> Job<T> on_document(F work)
    {
        Job<T> job;
        post([job, work, slot = slot_] {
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
    Job<T> on_recording(int page, F draw, const std::string &failure_prefix = {})
    {
        Job<T> job;
        post([job, draw, page, failure_prefix, slot = slot_] {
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
            pool_post([job, draw, recording] {
                run_job(job, [&](const pdf::Cancel &cancel) { return draw(recording, cancel); });
            });
        });
        return job;
    }

    // The part box of a page (device pixels under scale and rotation), drawn for the screen:
    // RGB32, opaque.
    Job<QImage> draw_area(int page, float scale, int rotation, const pdf::IRect &box);
    // The whole page as an opaque RGB32 image at scale, unrotated.
    Job<QImage> render(int page, float scale);

    // Documents whose threads have not ended yet, the closed ones included.
    static int threads_running();

  private:
    struct Slot {
        std::unique_ptr<pdf::Document> document;
    };
    void post(std::function<void()> work);
    static void pool_post(std::function<void()> work);

    std::shared_ptr<Slot> slot_ = std::make_shared<Slot>();
    std::unique_ptr<pdf::WorkQueue> thread_;
    Layout layout_;
};
