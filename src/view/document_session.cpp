#include "view/document_session.h"

#include "pdf/context.h"
#include "pdf/threads.h"
#include "view/gui_inbox.h"
#include "view/raster.h"

#include <algorithm>
#include <list>
#include <mutex>
#include <thread>

namespace
{

// Threads of closed documents, until they have ended; joined at exit at the latest.
class Retired
{
  public:
    ~Retired()
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        queues_.clear(); // each waits for its thread
    }
    void add(std::unique_ptr<pdf::WorkQueue> queue)
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        queues_.remove_if([](const auto &q) { return q->ended(); });
        queues_.push_back(std::move(queue));
    }
    int running()
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        return static_cast<int>(std::count_if(queues_.begin(), queues_.end(),
                                              [](const auto &q) { return !q->ended(); }));
    }

  private:
    std::mutex mutex_;
    std::list<std::unique_ptr<pdf::WorkQueue>> queues_;
};

Retired &retired()
{
    static Retired list;
    return list;
}

// Drawing from recordings, for every document: one thread a core.
pdf::WorkQueue &pool()
{
    static pdf::WorkQueue queue(
        static_cast<int>(std::max(2u, std::thread::hardware_concurrency())));
    return queue;
}

// Work that can wait goes to the queue's idle lane.
void post_to(pdf::WorkQueue &queue, DocumentSession::Urgency urgency, std::function<void()> job)
{
    if (urgency == DocumentSession::Urgency::when_idle)
        queue.post_idle(std::move(job));
    else
        queue.post(std::move(job));
}

std::atomic<int> live_sessions{0};

// Sizes read while opening, after the first page's: a short document is read whole, so its pages
// never change size before the reader's eyes; a long one is not kept waiting.
constexpr std::chrono::milliseconds OPEN_SIZES_TIME{3};
// A slice of the sizes read in the background: what a page asked for meanwhile waits at most.
constexpr std::chrono::milliseconds SIZES_SLICE_TIME{4};
constexpr int SIZES_SLICE_PAGES = 8;
// Sizes read in the background reach the window at most this often: each delivery lays out the
// column again.
constexpr std::chrono::milliseconds SIZES_REPORT_TIME{50};

// Reads sizes until every page's is read or the time is up.
void measure_for(pdf::Document &doc, std::chrono::steady_clock::duration time)
{
    const auto until = std::chrono::steady_clock::now() + time;
    while (doc.pages_measured() < doc.page_count() && std::chrono::steady_clock::now() < until)
        doc.measure(SIZES_SLICE_PAGES);
}

} // namespace

DocumentSession::DocumentSession()
{
    // Statics are torn down at exit in the reverse order of their making. The shared MuPDF state
    // outlives every thread that uses it. The pool outlives the closed documents' threads, which
    // the threads' list joins at exit: a job running there may still hand its page to the pool.
    pdf::ctx();
    pool();
    retired();
    gui_inbox::install();
    slot_->receiver = receiver_;
    thread_ = std::make_unique<pdf::WorkQueue>(1);
    ++live_sessions;
}

DocumentSession::~DocumentSession()
{
    // The document is closed by its own thread once the job running there ends; the jobs not
    // started are dropped.
    if (ahead_)
        ahead_->abort();
    thread_->stop([slot = slot_] { slot->document.reset(); });
    retired().add(std::move(thread_));
    --live_sessions;
}

int DocumentSession::threads_running()
{
    return live_sessions + retired().running();
}

void DocumentSession::record_ahead(int page)
{
    auto cancel = std::make_shared<pdf::Cancel>();
    // A failure is left to the view's own request for the page, which reports it.
    post([slot = slot_, cancel, page] {
        try {
            if (slot->document && !slot->document->needs_password())
                slot->document->recording(page, cancel.get());
        } catch (const std::exception &) {
        }
    });
    ahead_ = std::move(cancel);
}

void DocumentSession::post(Urgency urgency, std::function<void()> work)
{
    // Anything the caller wants now goes before a page recorded ahead: a page that takes long
    // to read must not hold it up. One recorded by then is kept.
    if (ahead_ && urgency == Urgency::now) {
        ahead_->abort();
        ahead_.reset();
    }
    // Any job may read sizes on its way to a page; the window hears of them at once.
    post_to(*thread_, urgency, [work = std::move(work), slot = slot_] {
        work();
        report_sizes(*slot, true);
    });
}

void DocumentSession::report_sizes(Slot &slot, bool at_once)
{
    if (!slot.document || slot.reported < 0)
        return;
    pdf::Document &doc = *slot.document;
    const int measured = doc.pages_measured();
    const auto now = std::chrono::steady_clock::now();
    if (measured <= slot.reported ||
        (!at_once && measured < doc.page_count() && now - slot.reported_at < SIZES_REPORT_TIME))
        return;
    const int from = slot.reported;
    std::vector<std::optional<pdf::Rect>> bounds;
    bounds.reserve(static_cast<size_t>(measured - from));
    for (int i = from; i < measured; ++i)
        bounds.push_back(doc.page_bounds(i));
    slot.reported = measured;
    slot.reported_at = now;
    gui_inbox::post([receiver = slot.receiver, from, bounds = std::move(bounds)]() mutable {
        if (const auto r = receiver.lock())
            r->session->take_sizes(from, std::move(bounds));
    });
}

void DocumentSession::read_remaining_sizes()
{
    read_sizes_slice(thread_.get(), slot_);
}

void DocumentSession::hold_background(std::chrono::milliseconds at_most)
{
    thread_->hold_idle_until(std::chrono::steady_clock::now() + at_most);
}

void DocumentSession::release_background()
{
    thread_->release_idle();
}

bool DocumentSession::background_held() const
{
    return thread_->idle_held();
}

void DocumentSession::read_sizes_slice(pdf::WorkQueue *thread, std::shared_ptr<Slot> slot)
{
    // The thread outlives its jobs; once it stops, nothing more is posted to it.
    thread->post_idle([thread, slot] {
        if (!slot->document || slot->reported < 0)
            return;
        pdf::Document &doc = *slot->document;
        measure_for(doc, SIZES_SLICE_TIME);
        report_sizes(*slot, false);
        if (doc.pages_measured() < doc.page_count())
            read_sizes_slice(thread, slot);
    });
}

void DocumentSession::set_layout(Layout layout)
{
    layout_ = std::move(layout);
    estimate_.reset();
    for (const auto &bounds : layout_.bounds) {
        if (bounds)
            estimate_ = bounds;
    }
}

void DocumentSession::take_sizes(int from, std::vector<std::optional<pdf::Rect>> bounds)
{
    // Sizes arrive in page order, each page once.
    if (from != static_cast<int>(layout_.bounds.size()))
        return;
    for (auto &b : bounds) {
        if (b)
            estimate_ = b;
        layout_.bounds.push_back(b);
    }
    if (sizes_read)
        sizes_read(from, static_cast<int>(layout_.bounds.size()));
}

void DocumentSession::pool_post(Urgency urgency, std::function<void()> work)
{
    // What can wait is drawn after what the view waits for.
    post_to(pool(), urgency, std::move(work));
}

std::optional<pdf::Rect> DocumentSession::page_bounds(int index) const
{
    if (index < 0 || index >= page_count())
        return std::nullopt;
    if (page_size_read(index))
        return layout_.bounds[static_cast<size_t>(index)];
    return estimate_.value_or(FALLBACK_BOUNDS);
}

Job<bool> DocumentSession::open(const std::string &path)
{
    Job<bool> job;
    post([job, path, slot = slot_] {
        run_job(job, [&](const pdf::Cancel &) {
            slot->document = std::make_unique<pdf::Document>(pdf::Document::open(path));
            return slot->document->needs_password();
        });
    });
    return job;
}

Job<bool> DocumentSession::authenticate(const std::string &utf8)
{
    return on_document<bool>(
        [utf8](pdf::Document &doc, const pdf::Cancel &) { return doc.authenticate_any(utf8); });
}

DocumentSession::Layout DocumentSession::layout_of(pdf::Document &doc, Slot &slot)
{
    Layout layout;
    layout.count = doc.page_count();
    layout.pages_missing = doc.pages_missing();
    layout.copy_allowed = doc.copy_allowed();
    measure_for(doc, OPEN_SIZES_TIME);
    const int measured = doc.pages_measured();
    layout.bounds.reserve(static_cast<size_t>(measured));
    for (int i = 0; i < measured; ++i)
        layout.bounds.push_back(doc.page_bounds(i));
    slot.reported = measured;
    slot.reported_at = std::chrono::steady_clock::now();
    return layout;
}

Job<DocumentSession::Layout> DocumentSession::read_layout()
{
    return on_document<Layout>(
        [slot = slot_](pdf::Document &doc, const pdf::Cancel &) { return layout_of(doc, *slot); });
}

DocumentSession::Opening DocumentSession::open_and_read_layout(const std::string &path)
{
    Opening opening{open(path), {}};
    // Pages of a locked file are not read: what they would show is encrypted.
    opening.layout = on_document<Layout>([slot = slot_](pdf::Document &doc, const pdf::Cancel &) {
        if (doc.needs_password())
            throw pdf::Error("the file needs a password");
        return layout_of(doc, *slot);
    });
    return opening;
}

Job<QImage> DocumentSession::draw_area(int page, float scale, int rotation, const pdf::IRect &box)
{
    return on_recording<QImage>(
        page, [scale, rotation, box](const pdf::Recording &recording, const pdf::Cancel &cancel) {
            // MuPDF draws straight into the image in the layout Qt's raster pixmaps use: B, G,
            // R and an opaque A in memory is RGB32 on a little-endian machine.
            static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN,
                          "pages are drawn as RGB32 in B, G, R, A order");
            QImage image(box.width(), box.height(), QImage::Format_RGB32);
            if (image.isNull())
                throw pdf::Error("not enough memory for the page");
            recording.draw_bgra(scale, rotation, box, image.bits(),
                                static_cast<int>(image.bytesPerLine()), &cancel);
            return image;
        });
}

Job<QImage> DocumentSession::render(int page, float scale, Urgency urgency)
{
    return on_recording<QImage>(
        page,
        [scale](const pdf::Recording &recording, const pdf::Cancel &cancel) {
            const pdf::Pixmap raster = recording.render(scale, 0, &cancel);
            if (raster.components() != 3)
                throw pdf::Error("not an RGB raster");
            // Copied in the format Qt draws pixmaps in, so that the GUI thread takes it as it is;
            // the raster is gone once this returns.
            QImage image = QImage(raster.samples(), raster.width(), raster.height(),
                                  raster.stride(), QImage::Format_RGB888)
                               .convertToFormat(QImage::Format_RGB32);
            if (image.isNull() && raster.width() > 0 && raster.height() > 0)
                throw pdf::Error("페이지 이미지를 만들 메모리가 부족합니다.");
            return image;
        },
        {}, urgency);
}
