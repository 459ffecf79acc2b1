#include "session/document_session.h"

#include "protocol/work_queue.h"
#include "session/gui_inbox.h"
#include "session/helper_link.h"
#include "session/pixel_buffers.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

using Clock = std::chrono::steady_clock;

// A helper that leaves a cancelled request running this long is stuck in it.
constexpr auto CANCEL_GRACE = std::chrono::seconds(2);
// A helper that says nothing this long while work is asked of it is stuck.
constexpr auto SILENCE_LIMIT = std::chrono::seconds(10);
constexpr auto WATCH_INTERVAL = std::chrono::milliseconds(250);
// Helpers ending more often than this within a minute are not started again.
constexpr int MAX_RESTARTS_PER_MINUTE = 3;
// A page in flight at this many ends of the helper is not asked for again.
constexpr int PAGE_ENDS_TO_FAIL = 2;
// A page takes at least this many bytes of a file: a count beyond the file's size divided by it
// cannot be true.
constexpr long long MIN_PAGE_BYTES = 32;

const char *const FILE_CHANGED =
    "파일이 디스크에서 바뀌어, 처음 연 내용으로는 더 읽을 수 없습니다.";
const char *const FAILED_PAGE = "이 페이지를 읽다가 문서 처리 프로그램이 두 번 멈춰 건너뜁니다.";

// Turning answers into what the window keeps, off the GUI thread: one thread a core.
protocol::WorkQueue &converters()
{
    static protocol::WorkQueue queue(
        static_cast<int>(std::max(2u, std::thread::hardware_concurrency())));
    return queue;
}

// Found beside the running program, also before the application object exists.
std::string helper_program()
{
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return HelperProcess::find(QCoreApplication::applicationDirPath().toStdString());
    const std::string path(self, static_cast<size_t>(n));
    return HelperProcess::find(path.substr(0, path.rfind('/')));
}

int drawing_threads()
{
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 2u, 64u));
}

// A helper started while the window is built, for the first document to take. GUI thread.
std::unique_ptr<HelperProcess> &spare()
{
    static std::unique_ptr<HelperProcess> process;
    return process;
}

// The pixels as an image, without a copy: the image holds the memory until it is let go.
QImage image_of(std::shared_ptr<SharedPixels> pixels, const pdf::IRect &box)
{
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "pages are drawn as RGB32 in B, G, R, A order");
    auto *keep = new std::shared_ptr<SharedPixels>(pixels);
    return QImage(
        pixels->data(), box.width(), box.height(), box.width() * 4, QImage::Format_RGB32,
        [](void *held) { delete static_cast<std::shared_ptr<SharedPixels> *>(held); }, keep);
}

bool same_box(const pdf::IRect &a, const pdf::IRect &b)
{
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

// Opens the file here, read-only, for its descriptor to go to the helper, which opens nothing
// itself. A file that is not a regular one never blocks the opening.
protocol::Descriptor open_file(const std::string &path)
{
    protocol::Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd)
        ::fcntl(fd.get(), F_SETFL, 0);
    return fd;
}

std::shared_ptr<SharedPixels> pixels_for(PixelBuffers &buffers, const pdf::IRect &box)
{
    if (box.empty() || static_cast<long long>(box.width()) * box.height() > pdf::MAX_RENDER_PIXELS)
        throw pdf::Error("not enough memory for the page");
    return buffers.take(static_cast<size_t>(box.width()) * box.height() * 4);
}

} // namespace

// What the session shares with its helper's threads and its jobs' cancels.
struct DocumentSession::Core {
    struct Pending {
        protocol::Kind kind;
        std::vector<unsigned char> body;
        int page = -1;
        JobBase job;
        std::function<protocol::Descriptor()> descriptor;
        // Reader thread: the answer's body. Throws Malformed for one no honest helper sends.
        std::function<void(std::span<const unsigned char>)> answered;
        uint64_t id = 0;
        bool started = false;
        bool cancelled = false;
        Clock::time_point sent_at, cancelled_at;
    };

    static std::shared_ptr<Pending>
    make(protocol::Kind kind, std::vector<unsigned char> body, int page, const JobBase &job,
         std::function<protocol::Descriptor()> descriptor,
         std::function<void(std::span<const unsigned char>)> answered)
    {
        return std::make_shared<Pending>(Pending{kind,
                                                 std::move(body),
                                                 page,
                                                 job,
                                                 std::move(descriptor),
                                                 std::move(answered),
                                                 0,
                                                 false,
                                                 false,
                                                 {},
                                                 {}});
    }

    // Any thread.
    void send(const std::shared_ptr<Pending> &p)
    {
        protocol::Descriptor fd;
        try {
            if (p->descriptor)
                fd = p->descriptor();
        } catch (const std::exception &e) {
            p->job.fail(e);
            return;
        }
        const std::lock_guard<std::mutex> hold(mutex);
        if (p->page >= 0 && failed_pages.count(p->page)) {
            p->job.fail(pdf::Error(FAILED_PAGE));
            return;
        }
        if (p->job.aborted()) {
            p->job.fail(pdf::Cancelled());
            return;
        }
        if (!link) {
            p->job.fail(pdf::Error(stopped_reason));
            return;
        }
        let_go_pixels();
        p->id = next_id++;
        p->started = false;
        p->sent_at = Clock::now();
        pending[p->id] = p;
        link->send(p->kind, p->id, p->body, std::move(fd));
    }
    // Memory the window no longer keeps is unmapped by the helper too. Called with the mutex
    // held.
    void let_go_pixels()
    {
        for (const uint64_t key : pixels->forgotten()) {
            if (link)
                link->send(protocol::Kind::let_go, 0,
                           protocol::encode_request(protocol::LetGo{key}, protocol::Urgency::now));
        }
    }
    void send_control(protocol::Kind kind, std::vector<unsigned char> body)
    {
        const std::lock_guard<std::mutex> hold(mutex);
        if (link)
            link->send(kind, 0, std::move(body));
    }
    // Reader thread.
    void received(protocol::Message &m, const std::weak_ptr<Core> &self);

    std::mutex mutex;
    std::map<uint64_t, std::shared_ptr<Pending>> pending;
    const std::shared_ptr<PixelBuffers> pixels = std::make_shared<PixelBuffers>();
    uint64_t next_id = 1;
    std::unique_ptr<HelperLink> link;
    uint64_t generation = 0;
    Clock::time_point last_heard;
    std::string stopped_reason = "no document";
    // Pages that ended the helper twice.
    std::set<int> failed_pages;
    // What answers are checked against; set before the requests they check are sent.
    std::atomic<int> page_count{protocol::MAX_PAGES};
    std::atomic<long long> file_bytes{0};
    // The file as the session opened it, and that version of it: every helper reads this one
    // file, and only while it is still that version. Set before the first request is sent.
    protocol::Descriptor file;
    std::optional<pdf::FileVersion> version;
    bool file_changed() const { return version && pdf::file_version(file.get()) != version; }
    // A new descriptor of the file, for a helper to read; a failure names the file.
    protocol::Descriptor lend_file(const std::string &path) const
    {
        protocol::Descriptor fd(::fcntl(file.get(), F_DUPFD_CLOEXEC, 0));
        if (!fd)
            throw pdf::Error("cannot open " + path + ": " + std::strerror(errno));
        return fd;
    }
    // GUI thread only: the session, while it lives.
    DocumentSession *owner = nullptr;
};

void DocumentSession::Core::received(protocol::Message &m, const std::weak_ptr<Core> &self)
{
    std::shared_ptr<Pending> p;
    {
        const std::lock_guard<std::mutex> hold(mutex);
        last_heard = Clock::now();
        if (m.kind == protocol::Kind::sizes) {
            protocol::Sizes sizes = protocol::decode<protocol::Sizes>(m.body);
            if (sizes.from + static_cast<long long>(sizes.bounds.size()) > page_count)
                throw protocol::Malformed("sizes of pages the document does not have");
            gui_inbox::post([self, sizes = std::move(sizes)]() mutable {
                if (const auto core = self.lock(); core && core->owner)
                    core->owner->take_sizes(std::move(sizes));
            });
            return;
        }
        const auto it = pending.find(m.id);
        if (it == pending.end())
            throw protocol::Malformed("an answer to nothing asked");
        if (m.kind == protocol::Kind::started) {
            it->second->started = true;
            return;
        }
        if (m.kind != protocol::Kind::answer && m.kind != protocol::Kind::failure)
            throw protocol::Malformed("a request from the helper");
        p = it->second;
        pending.erase(it);
    }
    if (m.kind == protocol::Kind::failure) {
        const auto failure = protocol::decode<protocol::Failure>(m.body);
        if (failure.cancelled)
            p->job.fail(pdf::Cancelled());
        else if (file_changed())
            p->job.fail(pdf::Error(FILE_CHANGED));
        else
            p->job.fail(pdf::Error(failure.message));
        return;
    }
    // MuPDF reads on past a read that fails, as to the end of a cut-short file: what it made
    // after the file changed under it may be short, and is not taken.
    if (file_changed()) {
        p->job.fail(pdf::Error(FILE_CHANGED));
        return;
    }
    try {
        p->answered(m.body);
    } catch (const protocol::Malformed &) {
        p->job.fail(pdf::Error("the document's helper sent an answer it could not have made"));
        throw;
    } catch (const std::exception &e) {
        p->job.fail(e);
    }
}

DocumentSession::DocumentSession() : core_(std::make_shared<Core>())
{
    gui_inbox::install();
    converters();
    core_->owner = this;
    start_helper();
    watchdog_ = std::make_unique<QTimer>();
    watchdog_->setInterval(WATCH_INTERVAL);
    QObject::connect(watchdog_.get(), &QTimer::timeout, [this] { watch(); });
    watchdog_->start();
}

DocumentSession::~DocumentSession()
{
    core_->owner = nullptr;
    std::unique_ptr<HelperLink> link;
    std::map<uint64_t, std::shared_ptr<Core::Pending>> pending;
    {
        const std::lock_guard<std::mutex> hold(core_->mutex);
        link = std::move(core_->link);
        pending.swap(core_->pending);
        core_->stopped_reason = "the document is closed";
    }
    // The helper goes with whatever it was doing; nothing asked of it is answered now.
    link.reset();
    for (const auto &[id, p] : pending)
        p->job.fail(pdf::Cancelled());
    std::fill(password_.begin(), password_.end(), '\0');
}

int DocumentSession::helpers_running()
{
    return HelperLink::running();
}

void DocumentSession::start_spare_helper()
{
    // A document already opening has its helper: a second one would only take the cores its
    // start needs.
    if (spare() || HelperLink::running() > 0)
        return;
    try {
        spare() = std::make_unique<HelperProcess>(helper_program(), drawing_threads());
    } catch (const std::exception &) {
        // The document that would have taken it starts its own, and says why it cannot.
    }
}

int DocumentSession::helper_pid() const
{
    const std::lock_guard<std::mutex> hold(core_->mutex);
    return core_->link ? core_->link->pid() : -1;
}

void DocumentSession::start_helper()
{
    const std::weak_ptr<Core> weak = core_;
    const uint64_t generation = ++core_->generation;
    HelperLink::Events events;
    events.received = [weak](protocol::Message &m) {
        if (const auto core = weak.lock())
            core->received(m, weak);
    };
    events.lost = [weak, generation](const std::string &why) {
        gui_inbox::post([weak, generation, why] {
            if (const auto core = weak.lock(); core && core->owner)
                core->owner->helper_lost(generation, why);
        });
    };
    std::unique_ptr<HelperLink> link;
    std::string failure;
    try {
        std::unique_ptr<HelperProcess> process = std::move(spare());
        if (!process)
            process = std::make_unique<HelperProcess>(helper_program(), drawing_threads());
        link = std::make_unique<HelperLink>(std::move(process), std::move(events));
    } catch (const std::exception &e) {
        failure = e.what();
    }
    const std::lock_guard<std::mutex> hold(core_->mutex);
    core_->link = std::move(link);
    core_->last_heard = Clock::now();
    if (!core_->link)
        core_->stopped_reason = failure;
}

void DocumentSession::send_request(protocol::Kind kind, std::vector<unsigned char> body, int page,
                                   const JobBase &job,
                                   std::function<void(std::span<const unsigned char>)> answered,
                                   std::function<protocol::Descriptor()> descriptor)
{
    register_cancel(job);
    core_->send(
        Core::make(kind, std::move(body), page, job, std::move(descriptor), std::move(answered)));
}

void DocumentSession::register_cancel(const JobBase &job)
{
    // A cancel reaches the helper, which stops the work as soon as MuPDF looks; the answer, a
    // failure, still comes and ends the request. The job is found by what it is: a request
    // asked again, in a new helper or for a page's own box, is the same job.
    job.on_cancel([weak = std::weak_ptr<Core>(core_), identity = job.identity()] {
        const auto core = weak.lock();
        if (!core)
            return;
        const std::lock_guard<std::mutex> hold(core->mutex);
        for (const auto &[id, p] : core->pending) {
            if (p->job.identity() != identity || p->cancelled || !core->link)
                continue;
            p->cancelled = true;
            p->cancelled_at = Clock::now();
            core->link->send(protocol::Kind::cancel, 0,
                             protocol::encode_request(protocol::Cancel{id}, Urgency::now));
        }
    });
}

void DocumentSession::send_control(protocol::Kind kind, std::vector<unsigned char> body)
{
    core_->send_control(kind, std::move(body));
}

void DocumentSession::convert_off_gui(std::function<void()> work)
{
    converters().post(std::move(work));
}

void DocumentSession::check(const Layout &layout) const
{
    // A page takes bytes of the file: more pages than it could hold are not there.
    const long long bytes = core_->file_bytes;
    if (layout.count > std::max(1LL, bytes / MIN_PAGE_BYTES))
        throw protocol::Malformed("more pages than the file could hold");
}

void DocumentSession::check(const std::vector<pdf::Link> &links) const
{
    for (const pdf::Link &l : links) {
        if (l.target_page >= core_->page_count)
            throw protocol::Malformed("a link to a page the document does not have");
    }
}

void DocumentSession::check(const std::vector<protocol::PageMarks> &marks) const
{
    for (const protocol::PageMarks &m : marks) {
        if (m.page >= core_->page_count)
            throw protocol::Malformed("marks on a page the document does not have");
    }
}

Job<bool> DocumentSession::open(const std::string &path, bool refuse_repair)
{
    path_ = path;
    Job<bool> job;
    protocol::Descriptor file = open_file(path);
    if (!file) {
        job.fail(pdf::Error("cannot open " + path + ": " + std::strerror(errno)));
        return job;
    }
    {
        const std::lock_guard<std::mutex> hold(core_->mutex);
        core_->version = pdf::file_version(file.get());
        core_->file = std::move(file);
    }
    core_->file_bytes = core_->version ? core_->version->bytes : 0;
    opened_ = true;
    send_open(job, refuse_repair);
    return job;
}

void DocumentSession::send_open(const Job<bool> &job, bool refuse_repair)
{
    const protocol::Open request{core_->version, refuse_repair};
    send_request(
        protocol::Kind::open, protocol::encode_request(request, Urgency::now), -1, job,
        [job](std::span<const unsigned char> body) { job.finish(protocol::decode<bool>(body)); },
        [core = core_.get(), path = path_] { return core->lend_file(path); });
}

bool DocumentSession::file_changed() const
{
    return core_->file_changed();
}

int DocumentSession::file() const
{
    return core_->file.get();
}

Job<bool> DocumentSession::authenticate(const std::string &utf8)
{
    Job<bool> job = ask(protocol::Authenticate{utf8});
    // The password that opened the document opens it again in a helper that replaces this one;
    // it is kept only while the document is open.
    job.when_done(watchdog_.get(), [this, utf8](const Job<bool> &done) {
        if (!done.failed() && done.value())
            password_ = utf8;
    });
    return job;
}

Job<DocumentSession::Layout> DocumentSession::read_layout()
{
    return ask(protocol::ReadLayout{false});
}

DocumentSession::Opening DocumentSession::open_and_read_layout(const std::string &path,
                                                               bool refuse_repair)
{
    Opening opening{open(path, refuse_repair), {}};
    // Pages of a locked file are not read: what they would show is encrypted.
    opening.layout = ask(protocol::ReadLayout{true});
    return opening;
}

void DocumentSession::set_layout(Layout layout)
{
    layout_ = std::move(layout);
    layout_read_ = true;
    core_->page_count = layout_.count;
    estimate_.reset();
    for (const auto &bounds : layout_.bounds) {
        if (bounds)
            estimate_ = bounds;
    }
}

void DocumentSession::record_ahead(int page)
{
    // A failure is left to the view's own request for the page, which reports it.
    ask(protocol::RecordAhead{page});
}

std::optional<pdf::Rect> DocumentSession::page_bounds(int index) const
{
    if (index < 0 || index >= page_count())
        return std::nullopt;
    if (page_size_read(index))
        return layout_.bounds[static_cast<size_t>(index)];
    return estimate_.value_or(FALLBACK_BOUNDS);
}

void DocumentSession::read_remaining_sizes()
{
    sizes_asked_ = true;
    send_control(protocol::Kind::read_sizes,
                 protocol::encode_request(protocol::ReadSizes{}, Urgency::when_idle));
}

void DocumentSession::hold_background(std::chrono::milliseconds at_most)
{
    background_held_until_ = Clock::now() + at_most;
    send_control(protocol::Kind::hold_background,
                 protocol::encode_request(protocol::HoldBackground{static_cast<int32_t>(
                                              std::clamp<long long>(at_most.count(), 0, 60'000))},
                                          Urgency::now));
}

void DocumentSession::release_background()
{
    background_held_until_ = {};
    send_control(protocol::Kind::release_background,
                 protocol::encode_request(protocol::ReleaseBackground{}, Urgency::now));
}

bool DocumentSession::background_held() const
{
    return Clock::now() < background_held_until_;
}

void DocumentSession::take_sizes(protocol::Sizes sizes)
{
    // Sizes arrive in page order, each page once from one helper; one that replaces it tells
    // them again from where it began, and what is known already is kept.
    const size_t known = layout_.bounds.size();
    if (static_cast<size_t>(sizes.from) > known || sizes.from + sizes.bounds.size() <= known)
        return;
    const int from = static_cast<int>(known);
    for (size_t i = known - static_cast<size_t>(sizes.from); i < sizes.bounds.size(); ++i) {
        if (layout_.bounds.size() >= static_cast<size_t>(layout_.count))
            break;
        if (sizes.bounds[i])
            estimate_ = sizes.bounds[i];
        layout_.bounds.push_back(sizes.bounds[i]);
    }
    if (sizes_read && static_cast<int>(layout_.bounds.size()) > from)
        sizes_read(from, static_cast<int>(layout_.bounds.size()));
}

Job<QImage> DocumentSession::draw_area(int page, float scale, int rotation, const pdf::IRect &box,
                                       Urgency urgency, const std::string &failure_prefix)
{
    Job<QImage> job;
    std::shared_ptr<SharedPixels> pixels;
    try {
        pixels = pixels_for(*core_->pixels, box);
    } catch (const std::exception &e) {
        job.fail(e);
        return job;
    }
    const protocol::Draw request{page, scale, rotation, box, false, failure_prefix};
    send_request(
        protocol::Kind::draw, protocol::encode_request(request, urgency), page, job,
        [job, pixels, box](std::span<const unsigned char> body) {
            const auto drawn = protocol::decode<protocol::Drawn>(body);
            if (!drawn.drawn || !same_box(drawn.box, box))
                throw protocol::Malformed("pixels of another box than asked");
            job.finish(image_of(pixels, box));
        },
        [pixels] { return pixels->lend(); });
    return job;
}

Job<QImage> DocumentSession::render(int page, float scale, Urgency urgency,
                                    const std::string &failure_prefix)
{
    Job<QImage> job;
    render_page(
        job, [job](QImage image) { job.finish(std::move(image)); }, page, scale, urgency,
        failure_prefix);
    return job;
}

void DocumentSession::render_page(const JobBase &job, std::function<void(QImage)> deliver, int page,
                                  float scale, Urgency urgency, const std::string &failure_prefix)
{
    // The page's box as its size is known here; a page whose size was only estimated is drawn
    // again in the box the helper says it has.
    const pdf::Rect bounds = page_bounds(page).value_or(pdf::Rect{0, 0, 1, 1});
    const protocol::Draw request{page, scale,         0, pdf::raster_box(bounds, scale, 0),
                                 true, failure_prefix};
    register_cancel(job);
    render_into(core_, job, std::move(deliver), request, urgency, 0);
}

void DocumentSession::render_into(const std::shared_ptr<Core> &core, const JobBase &job,
                                  std::function<void(QImage)> deliver,
                                  const protocol::Draw &request, Urgency urgency, int attempt)
{
    std::shared_ptr<SharedPixels> pixels;
    try {
        pixels = pixels_for(*core->pixels, request.box);
    } catch (const std::exception &e) {
        job.fail(e);
        return;
    }
    auto answered = [weak = std::weak_ptr<Core>(core), job, deliver, pixels, request, urgency,
                     attempt](std::span<const unsigned char> body) {
        const auto drawn = protocol::decode<protocol::Drawn>(body);
        if (drawn.drawn) {
            if (!same_box(drawn.box, request.box))
                throw protocol::Malformed("pixels of another box than asked");
            deliver(image_of(pixels, request.box));
            return;
        }
        // The page's own box, asked for once: a helper that keeps changing it is lying.
        if (attempt > 0 || same_box(drawn.box, request.box))
            throw protocol::Malformed("a page whose box keeps changing");
        if (const auto c = weak.lock()) {
            protocol::Draw again = request;
            again.box = drawn.box;
            render_into(c, job, deliver, again, urgency, attempt + 1);
        }
    };
    core->send(Core::make(
        protocol::Kind::draw, protocol::encode_request(request, urgency), request.page, job,
        [pixels] { return pixels->lend(); }, std::move(answered)));
}

void DocumentSession::watch()
{
    const auto now = Clock::now();
    core_->pixels->let_go_unused_for(PixelBuffers::KEEP_UNUSED);
    const std::lock_guard<std::mutex> hold(core_->mutex);
    core_->let_go_pixels();
    if (!core_->link || core_->pending.empty())
        return;
    Clock::time_point oldest = now;
    bool stuck = false;
    for (const auto &[id, p] : core_->pending) {
        oldest = std::min(oldest, p->sent_at);
        stuck = stuck || (p->cancelled && now - p->cancelled_at > CANCEL_GRACE);
    }
    // Quiet since the later of its last word and the oldest work asked of it.
    if (stuck || now - std::max(core_->last_heard, oldest) > SILENCE_LIMIT)
        core_->link->kill();
}

void DocumentSession::helper_lost(uint64_t generation, const std::string &why)
{
    std::unique_ptr<HelperLink> old;
    std::vector<std::shared_ptr<Core::Pending>> waiting;
    const auto now = Clock::now();
    bool give_up = false;
    std::vector<int> newly_failed;
    {
        const std::lock_guard<std::mutex> hold(core_->mutex);
        if (generation != core_->generation || !core_->link)
            return;
        old = std::move(core_->link);
        for (auto &[id, p] : core_->pending)
            waiting.push_back(p);
        core_->pending.clear();
        // The pages being read when it ended may be why; one that was, twice, is not asked for
        // again.
        std::set<int> suspects;
        for (const auto &p : waiting) {
            if (p->started && !p->cancelled && p->page >= 0)
                suspects.insert(p->page);
        }
        for (const int page : suspects) {
            if (++page_ends_[page] >= PAGE_ENDS_TO_FAIL && core_->failed_pages.insert(page).second)
                newly_failed.push_back(page);
        }
        restarts_.erase(std::remove_if(restarts_.begin(), restarts_.end(),
                                       [&](auto t) { return now - t > std::chrono::minutes(1); }),
                        restarts_.end());
        restarts_.push_back(now);
        give_up = static_cast<int>(restarts_.size()) > MAX_RESTARTS_PER_MINUTE;
        if (give_up)
            core_->stopped_reason =
                "문서 처리 프로그램이 너무 자주 멈춰 더 이상 다시 시작하지 않습니다.";
    }
    old.reset();
    if (give_up) {
        for (const auto &p : waiting)
            p->job.fail(pdf::Error(core_->stopped_reason));
        if (helper_news)
            helper_news(QStringLiteral("문서 처리 프로그램이 1분 사이에 여러 번 멈춰 더 이상 다시 "
                                       "시작하지 않습니다. 문서를 다시 열어 주세요."),
                        true);
        return;
    }
    start_helper();
    // The document opened again as it was, then what was asked and not answered, in order.
    if (opened_)
        send_open(Job<bool>(), false);
    if (!password_.empty())
        ask(protocol::Authenticate{password_});
    if (layout_read_)
        ask(protocol::ReadLayout{false});
    if (sizes_asked_)
        read_remaining_sizes();
    std::sort(waiting.begin(), waiting.end(),
              [](const auto &a, const auto &b) { return a->id < b->id; });
    for (const auto &p : waiting) {
        if (p->cancelled)
            p->job.fail(pdf::Cancelled());
        else
            core_->send(p);
    }
    if (helper_news) {
        QString sentence = QStringLiteral("문서 처리 프로그램이 멈춰 다시 시작했습니다.");
        if (!newly_failed.empty())
            sentence = QStringLiteral("문서 처리 프로그램이 %1쪽에서 두 번 멈춰, 그 쪽을 건너뛰고 "
                                      "다시 시작했습니다.")
                           .arg(newly_failed.front() + 1);
        helper_news(sentence, false);
    }
    (void)why;
}

std::set<int> DocumentSession::failed_pages() const
{
    const std::lock_guard<std::mutex> hold(core_->mutex);
    return core_->failed_pages;
}
