#include "exercise_protocol.h"

#include "protocol/channel.h"
#include "protocol/messages.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <thread>
#include <tuple>

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fuzz
{

namespace
{

using Body = std::span<const unsigned char>;

// What the window reads from a body, numbered as the input's first byte names them.
enum Value : uint8_t {
    BOOL,
    TEXT,
    BYTES,
    LAYOUT,
    SIZES,
    FAILURE,
    DRAWN,
    HITS,
    LINES,
    LINKS,
    MARKS,
    VALUES
};

// A frame's header: kind, descriptors, id, then the body's length.
constexpr size_t HEADER_BYTES = 24;
constexpr size_t LENGTH_AT = 16;

// The scales pages are drawn at (the canvas at its least and most zoom, the thumbnails) and the
// turns the view makes.
constexpr float SCALES[] = {1.35f, 1.35f * 5, 0.2f};
constexpr int ROTATIONS[] = {0, 90, 180, 270};
// The page a link is kept within when its page's size is not known yet.
constexpr pdf::Rect FALLBACK_BOUNDS{0, 0, 612, 792};
// The lines probed in one value: a long list costs no more than a short one.
constexpr size_t LINES_PROBED = 64;

void check(bool ok, const char *what)
{
    if (ok)
        return;
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

bool finite(const pdf::Rect &r)
{
    return std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1);
}

pdf::Rect unite(const pdf::Rect &a, const pdf::Rect &b)
{
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

void use_bounds(const std::vector<std::optional<pdf::Rect>> &bounds)
{
    for (const std::optional<pdf::Rect> &b : bounds) {
        if (!b)
            continue;
        check(pdf::usable_page_bounds(*b), "a page size no view can lay out");
        const bool upright = b->x1 >= b->x0 && b->y1 >= b->y0;
        for (const float scale : SCALES) {
            for (const int rotation : ROTATIONS) {
                // The view takes a page's widget size from this box.
                const pdf::IRect box = pdf::raster_box(*b, scale, rotation);
                check(!upright || (box.x1 >= box.x0 && box.y1 >= box.y0), "an inverted raster box");
                pdf::page_to_raster(*b, scale, rotation);
            }
        }
    }
}

void use(bool) {}
void use(const std::string &) {}
void use(const protocol::Bytes &) {}
void use(const protocol::Failure &) {}

void use(const protocol::Layout &layout)
{
    check(layout.count >= 0 && layout.count <= protocol::MAX_PAGES &&
              layout.bounds.size() <= static_cast<size_t>(layout.count),
          "sizes of more pages than the layout has");
    use_bounds(layout.bounds);
}

void use(const protocol::Sizes &sizes)
{
    check(sizes.from >= 0 &&
              static_cast<size_t>(sizes.from) + sizes.bounds.size() <= protocol::MAX_PAGES,
          "sizes beyond the last page a document can have");
    use_bounds(sizes.bounds);
}

void use(const protocol::Drawn &drawn)
{
    // The window sizes the memory it hands over by these.
    check(drawn.box.width() >= 0 && drawn.box.height() >= 0, "an inverted pixel box");
}

void use(const pdf::PageHits &hits)
{
    size_t pieces = 0;
    for (size_t i = 0; i < hits.size(); ++i) {
        const std::span<const pdf::Quad> hit = hits.hit(i);
        check(!hit.empty(), "a hit of no piece");
        pdf::Rect all = hit.front().bounds();
        for (const pdf::Quad &q : hit)
            all = unite(all, q.bounds());
        check(hits.bounds(i) == all, "a hit's bounds not those of its pieces");
        pieces += hit.size();
    }
    check(pieces == hits.quads().size(), "pieces in no hit");
}

// Whether a line holds the point, asked of every line: what over_text answers faster.
bool over_any(const std::vector<pdf::Rect> &lines, const pdf::Point &p)
{
    return std::any_of(lines.begin(), lines.end(), [&](const pdf::Rect &r) {
        return p.x >= r.x0 && p.x <= r.x1 && p.y >= r.y0 && p.y <= r.y1;
    });
}

void use(const pdf::TextLines &lines)
{
    // The pointer at the corners and the middle of the first lines, and at the page's corner.
    std::vector<pdf::Point> points{{0, 0}};
    for (const pdf::Rect &r : lines.lines()) {
        if (points.size() > LINES_PROBED * 5)
            break;
        points.insert(points.end(), {{r.x0, r.y0},
                                     {r.x1, r.y0},
                                     {r.x0, r.y1},
                                     {r.x1, r.y1},
                                     {r.x0 / 2 + r.x1 / 2, r.y0 / 2 + r.y1 / 2}});
    }
    for (const pdf::Point &p : points)
        check(lines.over_text(p) == over_any(lines.lines(), p),
              "over_text disagrees with the lines");
}

void use(const std::vector<pdf::Link> &links)
{
    for (const pdf::Link &link : links) {
        check(finite(link.rect) && link.rect.x1 > link.rect.x0 && link.rect.y1 > link.rect.y0,
              "a link with no area");
        check(link.target_page >= -1 && link.target_page < protocol::MAX_PAGES,
              "a link to a page no document has");
        check((!link.target_x || std::isfinite(*link.target_x)) &&
                  (!link.target_y || std::isfinite(*link.target_y)),
              "a link's target point not finite");
        check(!link.uri.empty() && link.uri.size() <= pdf::MAX_URI_BYTES,
              "a link's address empty or too long");
        if (const std::optional<pdf::Rect> kept = pdf::usable_link_rect(link.rect, FALLBACK_BOUNDS))
            check(kept->x0 >= FALLBACK_BOUNDS.x0 && kept->y0 >= FALLBACK_BOUNDS.y0 &&
                      kept->x1 <= FALLBACK_BOUNDS.x1 && kept->y1 <= FALLBACK_BOUNDS.y1 &&
                      kept->x1 > kept->x0 && kept->y1 > kept->y0,
                  "a link kept outside its page or with no area");
    }
}

void use(const std::vector<protocol::PageMarks> &marks)
{
    for (const protocol::PageMarks &m : marks) {
        check(m.page >= 0 && m.page < protocol::MAX_PAGES, "marks on a page no document has");
        for (const pdf::Quad &q : m.quads)
            check(finite(q.bounds()), "a mark not finite");
    }
}

// What the window took, the helper's writer writes, and the window takes again to the same
// bytes: the two ends agree on every value either accepts.
template <class T> void check_returns(const T &value)
{
    const std::vector<unsigned char> bytes = protocol::encode(value);
    try {
        check(protocol::encode(protocol::decode<T>(bytes)) == bytes,
              "a value read back is another");
    } catch (const protocol::Malformed &) {
        check(false, "a value as written refused");
    }
}

// Lines sharing a top may come back in another order: they are compared as a set.
void check_returns(const pdf::TextLines &value)
{
    const auto key = [](const pdf::Rect &r) { return std::tie(r.y0, r.x0, r.y1, r.x1); };
    const auto in_order = [&](std::vector<pdf::Rect> lines) {
        std::sort(lines.begin(), lines.end(),
                  [&](const pdf::Rect &a, const pdf::Rect &b) { return key(a) < key(b); });
        return lines;
    };
    try {
        const pdf::TextLines back = protocol::decode<pdf::TextLines>(protocol::encode(value));
        check(in_order(back.lines()) == in_order(value.lines()), "lines read back are others");
    } catch (const protocol::Malformed &) {
        check(false, "lines as written refused");
    }
}

template <class T> bool read_as(Body body)
{
    T value;
    try {
        value = protocol::decode<T>(body);
    } catch (const protocol::Malformed &) {
        return false;
    }
    use(value);
    check_returns(value);
    return true;
}

bool read_as(Value what, Body body)
{
    switch (what) {
    case BOOL:
        return read_as<bool>(body);
    case TEXT:
        return read_as<std::string>(body);
    case BYTES:
        return read_as<protocol::Bytes>(body);
    case LAYOUT:
        return read_as<protocol::Layout>(body);
    case SIZES:
        return read_as<protocol::Sizes>(body);
    case FAILURE:
        return read_as<protocol::Failure>(body);
    case DRAWN:
        return read_as<protocol::Drawn>(body);
    case HITS:
        return read_as<pdf::PageHits>(body);
    case LINES:
        return read_as<pdf::TextLines>(body);
    case LINKS:
        return read_as<std::vector<pdf::Link>>(body);
    case MARKS:
        return read_as<std::vector<protocol::PageMarks>>(body);
    case VALUES:
        break;
    }
    return false;
}

// A descriptor to send beside frames; each one sent arrives as a new one.
int spare_descriptor()
{
    static const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    check(fd >= 0, "/dev/null cannot be opened");
    return fd;
}

// The descriptors open, counted in /proc/self/fd (the count takes in the one it is read through).
size_t open_descriptors()
{
    static DIR *const dir = ::opendir("/proc/self/fd");
    check(dir != nullptr, "/proc/self/fd cannot be read");
    ::rewinddir(dir);
    size_t n = 0;
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.')
            ++n;
    }
    return n;
}

// The helper's side: the stream a frame at a time, as its headers mark them (a frame whose
// length runs past the input ends with it), each frame's first byte carrying the descriptors the
// input asks for.
class HelperWriter
{
  public:
    HelperWriter(int socket, Body stream, unsigned descriptors)
        : socket_(socket), stream_(stream), descriptors_(descriptors)
    {
    }

    enum Sent { all, full, gone };
    // Sends what is left, or with MSG_DONTWAIT what fits now.
    Sent send(int flags)
    {
        while (at_ < stream_.size()) {
            if (at_ == frame_end_) {
                frame_end_ = at_ + frame_length();
                riding_ = frames_++ % 2 == 0 ? descriptors_ & 3 : descriptors_ >> 2;
            }
            const ssize_t n = send_part(flags);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return errno == EAGAIN ? full : gone;
            riding_ = 0;
            at_ += static_cast<size_t>(n);
        }
        return all;
    }

  private:
    size_t frame_length() const
    {
        // Without descriptors, frames need not be told apart: one send is quicker.
        const size_t left = stream_.size() - at_;
        if (left < HEADER_BYTES || descriptors_ == 0)
            return left;
        uint64_t body;
        std::memcpy(&body, stream_.data() + at_ + LENGTH_AT, sizeof body);
        return HEADER_BYTES + static_cast<size_t>(std::min<uint64_t>(body, left - HEADER_BYTES));
    }

    ssize_t send_part(int flags)
    {
        iovec part{const_cast<unsigned char *>(stream_.data()) + at_, frame_end_ - at_};
        msghdr msg{};
        msg.msg_iov = &part;
        msg.msg_iovlen = 1;
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 3)] = {};
        if (riding_ > 0) {
            msg.msg_control = control;
            msg.msg_controllen = CMSG_SPACE(sizeof(int) * riding_);
            cmsghdr *c = CMSG_FIRSTHDR(&msg);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int) * riding_);
            const int fd = spare_descriptor();
            for (unsigned i = 0; i < riding_; ++i)
                std::memcpy(CMSG_DATA(c) + i * sizeof(int), &fd, sizeof fd);
        }
        return ::sendmsg(socket_, &msg, MSG_NOSIGNAL | flags);
    }

    int socket_;
    Body stream_;
    unsigned descriptors_;
    size_t at_ = 0;
    size_t frame_end_ = 0;
    size_t frames_ = 0;
    // Descriptors still to go with the next byte.
    unsigned riding_ = 0;
};

size_t read_stream(Body stream, unsigned descriptors)
{
    // Both kept open from the first input on.
    spare_descriptor();
    open_descriptors();
    const size_t open_before = open_descriptors();
    int ends[2];
    check(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0,
          "no socket pair to be had");
    size_t read = 0;
    {
        protocol::Descriptor helper_end(ends[1]);
        HelperWriter writer(helper_end.get(), stream, descriptors);
        // Most inputs fit in the socket at once; the rest is written as the window reads.
        std::thread helper;
        if (writer.send(MSG_DONTWAIT) != HelperWriter::full)
            helper_end.reset();
        else
            helper = std::thread([&] {
                writer.send(0);
                helper_end.reset();
            });
        {
            protocol::Channel window(protocol::Descriptor{ends[0]});
            try {
                while (std::optional<protocol::Message> message = window.receive()) {
                    if (message->descriptor)
                        check(::fcntl(message->descriptor.get(), F_GETFD) & FD_CLOEXEC,
                              "a descriptor received that a started program would keep");
                    for (uint8_t what = 0; what < VALUES; ++what)
                        read += read_as(static_cast<Value>(what), message->body);
                }
            } catch (const protocol::Malformed &) {
            }
            // The window's end closes here: a helper still writing stops.
        }
        if (helper.joinable())
            helper.join();
    }
    check(open_descriptors() == open_before, "a descriptor left open");
    return read;
}

// One frame as a helper's channel writes it.
std::vector<unsigned char> frame(protocol::Kind kind, uint64_t id,
                                 const std::vector<unsigned char> &body, bool with_descriptor)
{
    int ends[2];
    check(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0,
          "no socket pair to be had");
    protocol::Descriptor reading(ends[1]);
    {
        protocol::Channel helper(protocol::Descriptor{ends[0]});
        check(helper.send(kind, id, body, with_descriptor ? spare_descriptor() : -1),
              "a seed frame not sent");
    }
    // A plain read leaves the descriptor behind, closed.
    std::vector<unsigned char> bytes;
    unsigned char buffer[4096];
    ssize_t n;
    while ((n = ::read(reading.get(), buffer, sizeof buffer)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    return bytes;
}

template <class T> std::vector<unsigned char> value_seed(Value what, const T &value)
{
    std::vector<unsigned char> bytes{what};
    const std::vector<unsigned char> body = protocol::encode(value);
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

// The first byte of a stream whose even and odd frames carry these many descriptors.
unsigned char stream_selector(unsigned even, unsigned odd)
{
    return static_cast<unsigned char>(0x0F | even << 4 | odd << 6);
}

} // namespace

size_t exercise_protocol(const unsigned char *data, size_t size)
{
    if (size == 0)
        return 0;
    const Body rest(data + 1, size - 1);
    const unsigned what = data[0] & 0x0F;
    if (what < VALUES)
        return read_as(static_cast<Value>(what), rest);
    return read_stream(rest, data[0] >> 4);
}

std::vector<ProtocolSeed> protocol_seeds()
{
    using protocol::Kind;
    const pdf::Rect letter{0, 0, 612, 792};
    const pdf::Rect turned{0, 0, 842, 595};

    protocol::Layout layout;
    layout.count = 3;
    layout.bounds = {letter, std::nullopt};
    layout.pages_missing = true;
    protocol::Sizes sizes;
    sizes.from = 2;
    sizes.bounds = {turned, letter};

    pdf::PageHits hits;
    hits.add_hit();
    hits.add_quad({{72, 100}, {120, 100}, {72, 112}, {120, 112}});
    hits.add_hit();
    hits.add_quad({{500, 300}, {540, 300}, {500, 312}, {540, 312}});
    hits.add_quad({{72, 316}, {90, 316}, {72, 328}, {90, 328}});

    const pdf::TextLines lines({{72, 100, 540, 112}, {72, 116, 300, 128}, {72, 116.5f, 200, 140}});

    pdf::Link inside;
    inside.rect = {72, 700, 200, 712};
    inside.target_page = 1;
    inside.target_y = 40;
    inside.uri = "#page=2";
    pdf::Link outside;
    outside.rect = {72, 720, 300, 732};
    outside.uri = "https://example.invalid/";
    const std::vector<pdf::Link> links{inside, outside};

    const std::vector<protocol::PageMarks> marks{
        {0, {{{72, 100}, {540, 100}, {72, 112}, {540, 112}}}},
        {1, {{{72, 40}, {100, 40}, {72, 52}, {100, 52}}}}};

    const protocol::Failure failure{"Page 4: cannot read its contents", false};
    const protocol::Drawn redraw{false, {0, 0, 827, 1070}};
    const std::string text = "Selected words";
    const protocol::Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

    std::vector<ProtocolSeed> seeds{
        {"bool", value_seed(BOOL, true)},     {"text", value_seed(TEXT, text)},
        {"bytes", value_seed(BYTES, png)},    {"layout", value_seed(LAYOUT, layout)},
        {"sizes", value_seed(SIZES, sizes)},  {"failure", value_seed(FAILURE, failure)},
        {"drawn", value_seed(DRAWN, redraw)}, {"hits", value_seed(HITS, hits)},
        {"lines", value_seed(LINES, lines)},  {"links", value_seed(LINKS, links)},
        {"marks", value_seed(MARKS, marks)},
    };

    // A session's answers as they come: opening, its sizes told unasked, a search, a failure.
    std::vector<unsigned char> session{stream_selector(0, 0)};
    for (const std::vector<unsigned char> &f :
         {frame(Kind::answer, 1, protocol::encode(false), false),
          frame(Kind::answer, 2, protocol::encode(layout), false),
          frame(Kind::sizes, 0, protocol::encode(sizes), false),
          frame(Kind::answer, 3, protocol::encode(hits), false),
          frame(Kind::failure, 4, protocol::encode(failure), false)})
        session.insert(session.end(), f.begin(), f.end());
    seeds.push_back({"stream", std::move(session), 5});

    // Frames that each announce a descriptor, and carry one.
    std::vector<unsigned char> carried{stream_selector(1, 1)};
    for (const std::vector<unsigned char> &f :
         {frame(Kind::answer, 5, protocol::encode(redraw), true),
          frame(Kind::answer, 6, protocol::encode(lines), true)})
        carried.insert(carried.end(), f.begin(), f.end());
    seeds.push_back({"stream-descriptors", std::move(carried), 2});
    return seeds;
}

} // namespace fuzz
