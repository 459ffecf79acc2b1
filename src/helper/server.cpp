/*
 * Serves the window's requests. The thread in run decodes each message and either acts on it at
 * once or queues it for the document's thread, where the Slot and its document are used without a
 * lock. Pages to draw are recorded there and drawn on the pool from the recording, so the document
 * is free for the next request. A request that gets a reply is entered in jobs_ before it is
 * queued and removed by answer or fail, and its work looks at the cancel flag between steps. Page
 * sizes follow the layout in separate messages, each starting where the last one ended.
 */
#include "helper/server.h"

#include "pdf/context.h"
#include "pdf/document.h"
#include "pdf/links.h"
#include "pdf/new_pdf.h"
#include "pdf/page_text.h"
#include "pdf/recording.h"

#include <set>
#include <utility>


namespace helper
{

namespace
{

// Sizes read while opening, after the first page's: a short document is read whole, so its pages
// never change size before the reader's eyes; a long one is not kept waiting.
constexpr std::chrono::milliseconds OPEN_SIZES_TIME{3};
// A slice of the sizes read in the background: what a page asked for meanwhile waits at most.
constexpr std::chrono::milliseconds SIZES_SLICE_TIME{4};
// The clock is looked at only between batches of this size, so a slice can overrun its time by one
// batch.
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

// The reader must already stand past the urgency byte, which handle takes first. This runs on the
// receiving thread, so an exception here leaves run instead of becoming a failure reply.
template <class Request> Request read_request(protocol::Reader &r)
{
    Request request;
    get(r, request);
    r.end();
    return request;
}

} // namespace

// State of the open document. Queued jobs hold it by shared pointer, and it has no mutex because
// they touch it on the document's thread only.
struct Server::Slot {
    std::unique_ptr<pdf::Document> document;
    // Pages whose sizes were told to the window; none before the layout is read.
    int reported = -1;
    // When sizes last went out, with the layout or on their own; report_sizes measures
    // SIZES_REPORT_TIME from here.
    std::chrono::steady_clock::time_point reported_at;
    // A file that needs repairing is refused until its layout is read: it may be one still
    // being written.
    bool refusing_repair = false;

    // The exchange makes a repeated call harmless: the switch in pdf is turned back only if this
    // slot had set it.
    void allow_repair()
    {
        if (std::exchange(refusing_repair, false))
            pdf::refuse_repair(false);
    }

    // Inside a job the exception becomes a failure reply, so work may call this without checking
    // first.
    pdf::Document &open_document()
    {
        if (!document)
            throw pdf::Error("no document");
        return *document;
    }
};

// A count of zero or less still gives the pool one thread, as drawings would otherwise never run.
Server::Server(protocol::Channel &channel, int drawing_threads)
    : channel_(channel), slot_(std::make_shared<Slot>()), pool_(std::max(1, drawing_threads))
{
}

Server::~Server()
{
    // The document is closed on its own thread once the work running there ends.
    document_thread_.stop([slot = slot_] { slot->document.reset(); });
}

// Ends when receive gives no message. Errors of queued work are replied to by the jobs; what
// handle throws for a message it cannot accept ends the loop.
void Server::run()
{
    while (std::optional<protocol::Message> message = channel_.receive())
        handle(*message);
}

// The id is untracked before the reply is sent: done afterwards, it could erase the flag of a new
// request that reuses the id.
template <class T> void Server::answer(uint64_t id, const T &value)
{
    untrack(id);
    channel_.send(protocol::Kind::answer, id, protocol::encode(value));
}

void Server::started(uint64_t id)
{
    channel_.send(protocol::Kind::started, id, {});
}

// The flag in the failure tells a cancelled request from one that went wrong. Calling this after
// answer has already untracked the id does no harm.
void Server::fail(uint64_t id, const std::exception &e)
{
    untrack(id);
    protocol::Failure failure{e.what(), dynamic_cast<const pdf::Cancelled *>(&e) != nullptr};
    channel_.send(protocol::Kind::failure, id, protocol::encode(failure));
}

// Called before the job is queued, so that a cancel arriving while it waits finds the flag. Map
// and job share the flag, and untrack cannot free it under running work. Ids must be unique among
// open requests: a second use replaces the first one's flag.
std::shared_ptr<pdf::Cancel> Server::track(uint64_t id)
{
    auto cancel = std::make_shared<pdf::Cancel>();
    const std::lock_guard<std::mutex> hold(jobs_mutex_);
    jobs_[id] = cancel;
    return cancel;
}

void Server::untrack(uint64_t id)
{
    const std::lock_guard<std::mutex> hold(jobs_mutex_);
    jobs_.erase(id);
}

// Only raises the flag; the job notices it and sends the reply itself. An unknown id is ignored,
// since the answer may have crossed the cancel on its way.
void Server::cancel(uint64_t id)
{
    const std::lock_guard<std::mutex> hold(jobs_mutex_);
    const auto it = jobs_.find(id);
    if (it != jobs_.end())
        it->second->abort();
}

void Server::post(protocol::Urgency urgency, std::function<void()> work)
{
    // Anything the window wants now goes before a page recorded ahead: a page that takes long
    // to read must not hold it up. One recorded by then is kept.
    if (ahead_ && urgency == protocol::Urgency::now) {
        // ahead_ needs no lock, being used only on the receiving thread, here and in handle.
        ahead_->abort();
        ahead_.reset();
    }
    // Any work may read sizes on its way to a page; the window hears of them at once.
    auto job = [work = std::move(work), slot = slot_, &channel = channel_] {
        // Sizes go out after the work, so a reply sent by the work itself comes before them. The
        // work must catch its own exceptions, or this report is skipped.
        work();
        report_sizes(*slot, channel, true);
    };
    if (urgency == protocol::Urgency::when_idle)
        document_thread_.post_idle(std::move(job));
    else
        document_thread_.post(std::move(job));
}

// Runs work on the document's thread and replies with what it returns, or with a failure when it
// throws. The request is copied into the job, as the caller's is gone by the time it runs.
template <class Request, class Work>
void Server::on_document(uint64_t id, protocol::Urgency urgency, const Request &request, Work work)
{
    auto cancel = track(id);
    post(urgency, [this, id, cancel, request, work] {
        try {
            // A request cancelled while it waited fails without ever being announced as started.
            if (cancel->aborted())
                throw pdf::Cancelled();
            started(id);
            answer(id, work(request, *cancel));
        } catch (const std::exception &e) {
            fail(id, e);
        }
    });
}

// Sends the bounds of pages from reported up to measured. With 12 reported and 20 measured, from
// is 12 and pages 12 to 19 are sent; the next report starts at 20. Before the layout is read
// nothing is sent, as the layout carries the first sizes.
void Server::report_sizes(Slot &slot, protocol::Channel &channel, bool at_once)
{
    if (!slot.document || slot.reported < 0)
        return;
    pdf::Document &doc = *slot.document;
    const int measured = doc.pages_measured();
    const auto now = std::chrono::steady_clock::now();
    // Sizes held back here are not lost: reported stays put, so the next report includes them. The
    // last pages do not wait for the interval.
    if (measured <= slot.reported ||
        (!at_once && measured < doc.page_count() && now - slot.reported_at < SIZES_REPORT_TIME))
        return;
    protocol::Sizes sizes;
    sizes.from = slot.reported;
    sizes.bounds.reserve(static_cast<size_t>(measured - sizes.from));
    for (int i = sizes.from; i < measured; ++i)
        sizes.bounds.push_back(doc.page_bounds(i));
    slot.reported = measured;
    slot.reported_at = now;
    // Id 0, as this replies to no request.
    channel.send(protocol::Kind::sizes, 0, protocol::encode(sizes));
}

// The bounds may cover only the first pages: with 300 pages and 40 measured, count is 300, bounds
// holds 40 and report_sizes goes on from page 40.
protocol::Layout Server::layout_of(Slot &slot)
{
    pdf::Document &doc = slot.open_document();
    protocol::Layout layout;
    layout.count = doc.page_count();
    layout.pages_missing = doc.pages_missing();
    layout.copy_allowed = doc.copy_allowed();
    layout.repaired = doc.was_repaired();
    measure_for(doc, OPEN_SIZES_TIME);
    const int measured = doc.pages_measured();
    layout.bounds.reserve(static_cast<size_t>(measured));
    for (int i = 0; i < measured; ++i)
        layout.bounds.push_back(doc.page_bounds(i));
    // From here on reported is no longer negative, which lets report_sizes and read_sizes_slice do
    // their work.
    slot.reported = measured;
    slot.reported_at = std::chrono::steady_clock::now();
    return layout;
}

// Each slice queues the next one instead of looping, so other work can run in between. It bypasses
// post, whose report after each job would ignore the interval. Without a layout the chain ends and
// has to be asked for again.
void Server::read_sizes_slice()
{
    // The thread outlives its work; once it stops, nothing more is posted to it.
    document_thread_.post_idle([this] {
        Slot &slot = *slot_;
        if (!slot.document || slot.reported < 0)
            return;
        pdf::Document &doc = *slot.document;
        measure_for(doc, SIZES_SLICE_TIME);
        report_sizes(slot, channel_, false);
        if (doc.pages_measured() < doc.page_count())
            read_sizes_slice();
    });
}

template <class Work>
void Server::on_recording(uint64_t id, protocol::Urgency urgency, int page,
                          const std::string &failure_prefix, Work work)
{
    // The page is recorded on the document's thread and drawn on the pool; a page that cannot
    // be read fails with its error after failure_prefix.
    auto cancel = track(id);
    // Unlike in on_document, work must send its own answer; only its exceptions are turned into
    // replies here.
    post(urgency, [this, id, cancel, urgency, page, failure_prefix, work] {
        pdf::Recording recording;
        try {
            if (cancel->aborted())
                throw pdf::Cancelled();
            started(id);
            try {
                recording = slot_->open_document().recording(page, cancel.get());
            } catch (const pdf::Cancelled &) {
                // Passed on unchanged: wrapped in a pdf::Error, it would reach the window as an
                // ordinary failure.
                throw;
            } catch (const std::exception &e) {
                throw pdf::Error(failure_prefix + e.what());
            }
        } catch (const std::exception &e) {
            fail(id, e);
            return;
        }
        // Holds its own recording and flag, since the job that made them ends before the pool may
        // get to it.
        auto drawing = [this, id, cancel, work, recording] {
            try {
                if (cancel->aborted())
                    throw pdf::Cancelled();
                work(recording, *cancel);
            } catch (const std::exception &e) {
                fail(id, e);
            }
        };
        if (urgency == protocol::Urgency::when_idle)
            pool_.post_idle(std::move(drawing));
        else
            pool_.post(std::move(drawing));
    });
}

void Server::draw(uint64_t id, protocol::Urgency urgency, const protocol::Draw &request,
                  protocol::Descriptor pixels)
{
    // Shared because std::function needs a callable it can copy; the descriptor lives as long as
    // the last copy.
    auto memory = std::make_shared<protocol::Descriptor>(std::move(pixels));
    on_recording(
        id, urgency, request.page, request.failure_prefix,
        [this, id, request, memory](const pdf::Recording &recording, const pdf::Cancel &cancel) {
            // For a whole page the box is worked out from the recording. If it differs from the
            // one the window assumed, nothing is drawn and the reply carries the right box.
            pdf::IRect box = request.box;
            if (request.whole_page) {
                box = recording.box(request.scale, request.rotation);
                if (box.x0 != request.box.x0 || box.y0 != request.box.y0 ||
                    box.x1 != request.box.x1 || box.y1 != request.box.y1) {
                    // Widened before multiplying: 50,000 by 50,000 pixels is 2.5 billion, more
                    // than an int holds.
                    if (static_cast<long long>(box.width()) * box.height() > pdf::MAX_RENDER_PIXELS)
                        throw pdf::Error(request.failure_prefix +
                                         "페이지가 너무 커서 그릴 수 없습니다.");
                    answer(id, protocol::Drawn{false, box});
                    return;
                }
            }
            // Four bytes a pixel: a box of 800 by 600 needs 1,920,000 bytes, in rows of 3,200.
            const size_t bytes = static_cast<size_t>(box.width()) * box.height() * 4;
            // Holding into keeps the memory mapped while drawing, even if the window lets go of it
            // meanwhile.
            const auto into = pixels_.map(*memory, bytes);
            recording.draw_bgra(request.scale, request.rotation, box, into->data(), box.width() * 4,
                                &cancel);
            answer(id, protocol::Drawn{true, box});
        });
}

void Server::handle(protocol::Message &message)
{
    using namespace protocol;
    const uint64_t id = message.id;
    Reader r(message.body);
    // Leads the body of every kind, even those that make no use of it, so it is taken before the
    // request's fields.
    const auto urgency = static_cast<Urgency>(r.within<uint8_t>(0, 1));
    // Looks the document up when the job runs, as the open may still be queued when the message is
    // read.
    const auto document = [](Slot &slot) -> pdf::Document & { return slot.open_document(); };
    switch (message.kind) {
    case Kind::open: {
        const Open open = read_request<Open>(r);
        auto fd = std::make_shared<Descriptor>(std::move(message.descriptor));
        if (!*fd)
            throw Malformed("open without a file");
        on_document(id, urgency, open, [slot = slot_, fd](const Open &o, const pdf::Cancel &) {
            if (o.refuse_repair && !slot->refusing_repair) {
                pdf::refuse_repair(true);
                slot->refusing_repair = true;
            }
            try {
                // The name only tells MuPDF what kind of file it reads; a PDF is all this reads.
                slot->document = std::make_unique<pdf::Document>(
                    pdf::Document::open_descriptor(fd->release(), "application/pdf", o.version));
            } catch (...) {
                // A failed open must not leave repair refused for whatever is opened next.
                slot->allow_repair();
                throw;
            }
            return slot->document->needs_password();
        });
        break;
    }
    case Kind::authenticate:
        on_document(id, urgency, read_request<Authenticate>(r),
                    [slot = slot_, document](const Authenticate &a, const pdf::Cancel &) {
                        return document(*slot).authenticate_any(a.password);
                    });
        break;
    case Kind::read_layout:
        on_document(id, urgency, read_request<ReadLayout>(r),
                    [slot = slot_](const ReadLayout &l, const pdf::Cancel &) {
                        if (l.refuse_locked && slot->open_document().needs_password())
                            throw pdf::Error("the file needs a password");
                        // Repair is allowed only after the layout is read. If that throws, or a
                        // password is missing, the refusal stays for the next attempt.
                        protocol::Layout layout = layout_of(*slot);
                        slot->allow_repair();
                        return layout;
                    });
        break;
    case Kind::read_sizes:
        read_request<ReadSizes>(r);
        read_sizes_slice();
        break;
    case Kind::hold_background: {
        const auto hold = read_request<HoldBackground>(r);
        document_thread_.hold_idle_until(std::chrono::steady_clock::now() +
                                         std::chrono::milliseconds(hold.milliseconds));
        break;
    }
    case Kind::release_background:
        read_request<ReleaseBackground>(r);
        document_thread_.release_idle();
        break;
    case Kind::record_ahead: {
        const int page = read_request<RecordAhead>(r).page;
        auto cancel = track(id);
        // Queued as now, so it also aborts an earlier page still being recorded ahead. The
        // recording returned is dropped here; the reply goes out even when nothing was recorded,
        // which also untracks the id.
        post(Urgency::now, [this, id, cancel, page] {
            // A failure is left to the window's own request for the page, which reports it.
            try {
                if (!cancel->aborted() && slot_->document && !slot_->document->needs_password()) {
                    started(id);
                    slot_->document->recording(page, cancel.get());
                }
            } catch (const std::exception &) {
            }
            answer(id, Nothing{});
        });
        // Set after post, which would otherwise abort this very request.
        ahead_ = std::move(cancel);
        break;
    }
    case Kind::draw:
        draw(id, urgency, read_request<Draw>(r), std::move(message.descriptor));
        break;
    case Kind::search:
        on_document(id, urgency, read_request<Search>(r),
                    [slot = slot_, document](const Search &s, const pdf::Cancel &cancel) {
                        return document(*slot).search(s.page, s.needle, &cancel);
                    });
        break;
    case Kind::text_lines:
        on_document(id, urgency, read_request<ReadTextLines>(r),
                    [slot = slot_, document](const ReadTextLines &t, const pdf::Cancel &cancel) {
                        return document(*slot).text(t.page, &cancel)->lines();
                    });
        break;
    case Kind::selection_marks:
        on_document(id, urgency, read_request<SelectionMarks>(r),
                    [slot = slot_, document](const SelectionMarks &s, const pdf::Cancel &cancel) {
                        std::vector<PageMarks> marks;
                        // Sorts the pages and drops repeats: 5, 2, 5 gives 2, 5.
                        const std::set<int> pages(s.pages.begin(), s.pages.end());
                        for (const int page : pages) {
                            if (cancel.aborted())
                                throw pdf::Cancelled();
                            std::shared_ptr<const pdf::PageText> text;
                            try {
                                text = document(*slot).text(page, &cancel);
                            } catch (const pdf::Cancelled &) {
                                throw;
                            } catch (const pdf::Error &) {
                                continue; // a page that cannot be read holds nothing to select
                            }
                            // A page without a part of the selection gets no entry, so marks can
                            // be shorter than the list of pages.
                            if (const auto ends = pdf::selection_part(s.range, *text, page))
                                marks.push_back({page, text->highlight(ends->first, ends->second)});
                        }
                        return marks;
                    });
        break;
    case Kind::copy_text:
        on_document(id, urgency, read_request<CopyText>(r),
                    [slot = slot_, document](const CopyText &c, const pdf::Cancel &cancel) {
                        return pdf::copy_selection(document(*slot), c.range, c.page, &cancel);
                    });
        break;
    case Kind::links:
        on_document(id, urgency, read_request<ReadLinks>(r),
                    [slot = slot_, document](const ReadLinks &l, const pdf::Cancel &cancel) {
                        return pdf::read_links(document(*slot), l.page, &cancel);
                    });
        break;
    case Kind::extract:
        // Each page copied says the work goes on: the window takes a long silence for a stuck
        // helper.
        on_document(id, urgency, read_request<Extract>(r),
                    [this, id, document](const Extract &e, const pdf::Cancel &cancel) {
                        pdf::NewPdf out;
                        for (const int page : e.pages) {
                            if (cancel.aborted())
                                throw pdf::Cancelled();
                            out.copy_page(document(*slot_), page);
                            started(id);
                        }
                        // The new file is built in memory and sent as the answer, as the confined
                        // helper cannot create one.
                        return out.save_to_memory();
                    });
        break;
    case Kind::encode_png: {
        const auto png = read_request<EncodePng>(r);
        on_recording(id, urgency, png.page, png.failure_prefix,
                     [this, id, png](const pdf::Recording &recording, const pdf::Cancel &cancel) {
                         pdf::Pixmap pixmap;
                         try {
                             pixmap = recording.render(png.scale, 0, &cancel);
                         } catch (const pdf::Cancelled &) {
                             throw;
                         } catch (const std::exception &e) {
                             // on_recording puts the prefix only on errors of reading the page;
                             // those of rendering get it here.
                             throw pdf::Error(png.failure_prefix + e.what());
                         }
                         answer(id, pixmap.png());
                     });
        break;
    }
    case Kind::cancel:
        // Done at once on the receiving thread: queued, a cancel would wait behind the very work
        // it should stop.
        cancel(read_request<Cancel>(r).id);
        break;
    case Kind::let_go:
        pixels_.let_go(read_request<LetGo>(r).key);
        break;
    default:
        throw Malformed("a message the window does not send");
    }
}

} // namespace helper
