#pragma once

#include "protocol/channel.h"
#include "protocol/geometry.h"
#include "protocol/messages.h"
#include "session/job.h"

#include <QImage>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QTimer;

// Shape given to a page whose bounds cannot be read, so that it still takes a place.
constexpr pdf::Rect FALLBACK_BOUNDS{0, 0, 612, 792};

// An open document as the window holds it. The document itself lives in a helper process of its
// own, which does all that touches the file (opening, reading pages, recording and drawing them,
// searching, copying pages); the window asks it through named requests and reads their outcome
// as jobs, and keeps what it needs at hand: the page count and the page sizes. The sizes are read
// in order, as few as opening needs, then the rest a slice at a time while the helper has nothing
// else to do; until a page's size is read it is taken to be the size of the nearest page read.
//
// A helper that dies, or stops answering, is replaced: the file is opened again (with the
// password the reader gave), and what was asked and not answered is asked again, so the view
// and any long task go on. A page in flight at two such ends is not asked for again.
class DocumentSession
{
  public:
    // Starts the helper; returns at once.
    DocumentSession();
    // Ends the helper; returns at once.
    ~DocumentSession();
    DocumentSession(const DocumentSession &) = delete;
    DocumentSession &operator=(const DocumentSession &) = delete;

    // Opening, in its steps. open says whether a password is needed. With refuse_repair a file
    // that MuPDF would have to repair fails to open instead: it may be one still being written.
    Job<bool> open(const std::string &path, bool refuse_repair = false);
    Job<bool> authenticate(const std::string &utf8);
    using Layout = protocol::Layout;
    Job<Layout> read_layout();
    // Opens the file and reads its layout in one go, both asked at once, so that the caller can
    // build or show the window meanwhile. layout fails when the file needs a password: it is
    // read with read_layout once authenticated.
    struct Opening {
        Job<bool> opened;
        Job<Layout> layout;
    };
    Opening open_and_read_layout(const std::string &path, bool refuse_repair = false);
    // Keeps the layout read for the window.
    void set_layout(Layout layout);
    // Records a page the view is about to ask for while the caller does something else, as a
    // launcher builds the window while its file opens. Given up once anything else is asked,
    // but work that waits for idle time.
    void record_ahead(int page);

    // The file as it was opened, read-only, for the window to compare with what the file's name
    // now leads to; -1 before it is opened.
    int file() const;
    // Whether the file opened has been changed since, in place: its pages not read yet cannot be
    // read any more, and what fails for that fails with a sentence that says so.
    bool file_changed() const;
    // The password that opened the document; empty when none did.
    const std::string &password() const { return password_; }

    int page_count() const { return layout_.count; }
    bool copy_allowed() const { return layout_.copy_allowed; }
    // MuPDF had to repair the file to read it.
    bool repaired() const { return layout_.repaired; }
    // Unscaled, unrotated page bounds in points; none when the page cannot be read. A page whose
    // size is not read yet has the size of the nearest page read.
    std::optional<pdf::Rect> page_bounds(int index) const;
    // Whether the page's size is read, rather than taken from its neighbour.
    bool page_size_read(int index) const
    {
        return index >= 0 && index < static_cast<int>(layout_.bounds.size());
    }

    // Reads the sizes not read yet, a slice at a time when the helper is idle. Sizes read, by
    // these slices or on the way to a page asked for, reach sizes_read as the range of pages
    // [from, to) they belong to, in page order.
    void read_remaining_sizes();
    // Work asked when_idle (the sizes above, thumbnails) waits for at most the given time, or
    // until release_background: what a reader waits for first gets the machine to itself.
    void hold_background(std::chrono::milliseconds at_most);
    void release_background();
    bool background_held() const;
    std::function<void(int from, int to)> sizes_read;

    // Work that can wait (thumbnails, links) waits for every other.
    using Urgency = protocol::Urgency;

    // Asks the helper for one named request. The answer is checked against the document (pages
    // within its count) before the job holds it.
    template <class Request>
    Job<typename Request::Answer> ask(const Request &request, Urgency urgency = Urgency::now)
    {
        return ask<typename Request::Answer>(
            request, [](typename Request::Answer answer) { return answer; }, urgency);
    }
    // The same, the answer turned into the job's value by convert on a thread of the window's
    // own, never the GUI thread: a page of a million hits is not gathered by the window.
    template <class T, class Request, class Convert>
    Job<T> ask(const Request &request, Convert convert, Urgency urgency = Urgency::now)
    {
        Job<T> job;
        send_request(Request::KIND, protocol::encode_request(request, urgency), page_of(request),
                     job, [this, job, convert](std::span<const unsigned char> body) {
                         auto answer = protocol::decode<typename Request::Answer>(body);
                         check(answer);
                         convert_off_gui([job, convert, answer = std::move(answer)]() mutable {
                             run_job(job, [&] { return convert(std::move(answer)); });
                         });
                     });
        return job;
    }

    // The part box of a page (device pixels under scale and rotation), drawn for the screen:
    // RGB32, opaque. failure_prefix goes before the error of a page that cannot be read.
    Job<QImage> draw_area(int page, float scale, int rotation, const pdf::IRect &box,
                          Urgency urgency = Urgency::now, const std::string &failure_prefix = {});
    // The whole page as an opaque RGB32 image at scale, unrotated.
    Job<QImage> render(int page, float scale, Urgency urgency = Urgency::now,
                       const std::string &failure_prefix = {});
    // The same, the image turned into the job's value by convert off the GUI thread.
    template <class T, class Convert>
    Job<T> render(int page, float scale, Convert convert, Urgency urgency = Urgency::now,
                  const std::string &failure_prefix = {})
    {
        Job<T> job;
        render_page(
            job,
            [job, convert](QImage image) {
                convert_off_gui([job, convert, image = std::move(image)] {
                    run_job(job, [&] { return convert(image); });
                });
            },
            page, scale, urgency, failure_prefix);
        return job;
    }

    // What the window tells the reader about the helper: a sentence for the status bar, or, when
    // the helper has stopped too often to be started again, for a box.
    std::function<void(const QString &sentence, bool box)> helper_news;
    // Pages that ended the helper twice, and are not asked for again.
    std::set<int> failed_pages() const;
    // The running helper's process, for tests and diagnostics; -1 while none runs.
    int helper_pid() const;
    // Helpers of this process talking to a document.
    static int helpers_running();
    // Starts a helper for the next document to take, so that opening it does not wait for the
    // program to start; called first thing, its start overlaps the window's. GUI thread, also
    // before the application object exists.
    static void start_spare_helper();

    struct Core;

  private:
    template <class Request> static int page_of(const Request &request)
    {
        if constexpr (requires { request.page; })
            return request.page;
        else
            return -1;
    }
    void send_request(protocol::Kind kind, std::vector<unsigned char> body, int page,
                      const JobBase &job,
                      std::function<void(std::span<const unsigned char>)> answered,
                      std::function<protocol::Descriptor()> descriptor = {});
    void register_cancel(const JobBase &job);
    void render_page(const JobBase &job, std::function<void(QImage)> deliver, int page, float scale,
                     Urgency urgency, const std::string &failure_prefix);
    static void render_into(const std::shared_ptr<Core> &core, const JobBase &job,
                            std::function<void(QImage)> deliver, const protocol::Draw &request,
                            Urgency urgency, int attempt);
    static void convert_off_gui(std::function<void()> work);
    // Answers checked against the document: what the protocol alone cannot tell.
    void check(const Layout &layout) const;
    void check(const std::vector<pdf::Link> &links) const;
    void check(const std::vector<protocol::PageMarks> &marks) const;
    template <class T> void check(const T &) const {}

    void send_open(const Job<bool> &job, bool refuse_repair);
    void start_helper();
    void helper_lost(uint64_t generation, const std::string &why);
    void watch();
    void take_sizes(protocol::Sizes sizes);
    void send_control(protocol::Kind kind, std::vector<unsigned char> body);

    std::shared_ptr<Core> core_;
    std::unique_ptr<QTimer> watchdog_;
    Layout layout_;
    // The size a page not read yet is taken to have: the last page read that has one.
    std::optional<pdf::Rect> estimate_;
    // What reopens the document in a new helper.
    std::string path_;
    long long file_bytes_ = 0;
    bool opened_ = false;
    bool layout_read_ = false;
    bool sizes_asked_ = false;
    std::string password_;
    std::vector<std::chrono::steady_clock::time_point> restarts_;
    // How often each page was being read when the helper ended.
    std::map<int, int> page_ends_;
    std::chrono::steady_clock::time_point background_held_until_;
};

// A file being opened: its session, with the opening and the layout asked and not waited for.
struct PendingOpen {
    QString path;
    std::unique_ptr<DocumentSession> session;
    DocumentSession::Opening steps;
};
