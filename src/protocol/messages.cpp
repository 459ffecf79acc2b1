/*
 * Turns each message body into bytes and back, with a put and a get for each type. Fields travel
 * without names or tags, so a pair must handle the same fields in the same order and width. put
 * writes what it is given; get holds counts, ranges and shapes to their limits and throws
 * Malformed for a value that breaks them. A get that throws may leave its value half filled.
 */
#include "protocol/messages.h"

#include <climits>
#include <limits>

namespace protocol
{

namespace
{

// A page's bytes on the wire: its four edges.
constexpr size_t RECT_BYTES = 4 * sizeof(float);

// The limit is the protocol's own and says nothing of how many pages the open document has.
int32_t page_index(Reader &r)
{
    return r.within<int32_t>(0, MAX_PAGES - 1);
}

// Each page is a flag, followed by four floats only when it has a size, so the entries differ in
// length and can only be read in turn.
void put_bounds(Writer &w, const std::vector<std::optional<pdf::Rect>> &bounds)
{
    w.number<uint64_t>(bounds.size());
    for (const auto &b : bounds) {
        w.boolean(b.has_value());
        if (b)
            put(w, *b);
    }
}

// Sizes are only those a view can lay out: a page that has another has none.
std::vector<std::optional<pdf::Rect>> get_bounds(Reader &r)
{
    // The 1 is the least an entry takes, a flag alone. The entries start out as none, so a page
    // without a size is simply passed over below.
    std::vector<std::optional<pdf::Rect>> bounds(r.count(1, MAX_PAGES));
    for (auto &b : bounds) {
        if (!r.boolean())
            continue;
        pdf::Rect rect;
        get(r, rect);
        if (!pdf::usable_page_bounds(rect))
            throw Malformed("a page size no page has");
        b = rect;
    }
    return bounds;
}

void put_point(Writer &w, const pdf::TextPoint &p)
{
    w.number<int32_t>(p.page);
    w.number(p.point.x);
    w.number(p.point.y);
}

pdf::TextPoint get_point(Reader &r)
{
    pdf::TextPoint p;
    p.page = page_index(r);
    p.point.x = r.finite();
    p.point.y = r.finite();
    return p;
}

// A count, then the numbers as they stand. PageHits sends its starts through here as well,
// although they are not pages.
void put_pages(Writer &w, const std::vector<int32_t> &pages)
{
    w.number<uint64_t>(pages.size());
    for (const int32_t page : pages)
        w.number(page);
}

// Keeps the order and any duplicates, and accepts an empty list.
std::vector<int32_t> get_pages(Reader &r)
{
    std::vector<int32_t> pages(r.count(sizeof(int32_t), MAX_PAGES));
    for (int32_t &page : pages)
        page = page_index(r);
    return pages;
}

// Shared by Draw and EncodePng, so that both hold the prefix to the same 1024 bytes.
std::string get_failure_prefix(Reader &r)
{
    return r.text(1024);
}

} // namespace

void put(Writer &w, const bool &value)
{
    w.boolean(value);
}
void get(Reader &r, bool &value)
{
    value = r.boolean();
}

void put(Writer &w, const int32_t &value)
{
    w.number(value);
}
void get(Reader &r, int32_t &value)
{
    value = r.number<int32_t>();
}

void put(Writer &w, const std::string &value)
{
    w.text(value);
}
void get(Reader &r, std::string &value)
{
    value = r.text();
}

void put(Writer &w, const Bytes &value)
{
    w.bytes(value);
}
void get(Reader &r, Bytes &value)
{
    value = r.bytes();
}

void put(Writer &, const Nothing &) {}
void get(Reader &, Nothing &) {}

void put(Writer &w, const pdf::Rect &value)
{
    w.number(value.x0);
    w.number(value.y0);
    w.number(value.x1);
    w.number(value.y1);
}
// Asks for finite edges but not for their order; page sizes and links, which need more, check that
// after this call.
void get(Reader &r, pdf::Rect &value)
{
    value.x0 = r.finite();
    value.y0 = r.finite();
    value.x1 = r.finite();
    value.y1 = r.finite();
}

void put(Writer &w, const pdf::IRect &value)
{
    w.number<int32_t>(value.x0);
    w.number<int32_t>(value.y0);
    w.number<int32_t>(value.x1);
    w.number<int32_t>(value.y1);
}
// Equal edges pass, so an empty box is valid. The differences are taken in 64 bits: edges at
// -2000000000 and 2000000000 are 4000000000 apart, which width() could not return as an int.
void get(Reader &r, pdf::IRect &value)
{
    value.x0 = r.number<int32_t>();
    value.y0 = r.number<int32_t>();
    value.x1 = r.number<int32_t>();
    value.y1 = r.number<int32_t>();
    // A box a raster can have: not inverted, each side within an int.
    if (value.x1 < value.x0 || value.y1 < value.y0 || int64_t{value.x1} - value.x0 > INT_MAX ||
        int64_t{value.y1} - value.y0 > INT_MAX)
        throw Malformed("a pixel box no raster has");
}

void put(Writer &w, const pdf::PageHits &value)
{
    w.floats(value.quads());
    put_pages(w, value.starts());
}
void get(Reader &r, pdf::PageHits &value)
{
    std::vector<pdf::Quad> quads = r.floats<pdf::Quad>();
    // Not read with get_pages, which would limit the count and the values to those of pages, while
    // a start is an index into quads. PageHits::from judges the values instead.
    std::vector<int32_t> starts(r.count(sizeof(int32_t)));
    for (int32_t &s : starts)
        s = r.number<int32_t>();
    auto hits = pdf::PageHits::from(std::move(quads), std::move(starts));
    if (!hits)
        throw Malformed("hits that do not match their pieces");
    value = std::move(*hits);
}

void put(Writer &w, const pdf::TextLines &value)
{
    w.floats(value.lines());
}
void get(Reader &r, pdf::TextLines &value)
{
    value = pdf::TextLines(r.floats<pdf::Rect>());
}

void put(Writer &w, const pdf::TextRange &value)
{
    put_point(w, value.from);
    put_point(w, value.to);
    w.number(static_cast<uint8_t>(value.snap));
    w.boolean(value.whole_page);
}
void get(Reader &r, pdf::TextRange &value)
{
    value.from = get_point(r);
    value.to = get_point(r);
    // lines is the upper bound, so a snap value placed after it in the enum would be refused until
    // this is changed.
    value.snap =
        static_cast<pdf::SnapTo>(r.within<uint8_t>(0, static_cast<uint8_t>(pdf::SnapTo::lines)));
    value.whole_page = r.boolean();
}

void put(Writer &w, const std::vector<pdf::Link> &value)
{
    w.number<uint64_t>(value.size());
    for (const pdf::Link &l : value) {
        put(w, l.rect);
        w.number<int32_t>(l.target_page);
        w.boolean(l.target_x.has_value());
        // Both coordinates are written even when absent, as 0 behind a false flag, and get reads
        // them regardless. Leaving one out on either side would shift everything after it.
        w.number(l.target_x.value_or(0));
        w.boolean(l.target_y.has_value());
        w.number(l.target_y.value_or(0));
        w.text(l.uri);
    }
}
void get(Reader &r, std::vector<pdf::Link> &value)
{
    // The four edges are only a floor for what a link takes; its target and address come on top.
    value.resize(r.count(RECT_BYTES, pdf::MAX_LINKS_PER_PAGE));
    for (pdf::Link &l : value) {
        get(r, l.rect);
        // Needs a real width and height: equal edges are refused as well as inverted ones.
        if (!(l.rect.x1 > l.rect.x0) || !(l.rect.y1 > l.rect.y0))
            throw Malformed("a link with no area");
        // Here -1 is allowed beside the page indexes, for a link without a target page. Either way
        // the address below must not be empty.
        l.target_page = r.within<int32_t>(-1, MAX_PAGES - 1);
        const bool has_x = r.boolean();
        const float x = r.finite();
        const bool has_y = r.boolean();
        const float y = r.finite();
        l.target_x = has_x ? std::optional<float>(x) : std::nullopt;
        l.target_y = has_y ? std::optional<float>(y) : std::nullopt;
        l.uri = r.text(pdf::MAX_URI_BYTES);
        if (l.uri.empty())
            throw Malformed("a link that leads nowhere");
    }
}

void put(Writer &w, const std::vector<PageMarks> &value)
{
    w.number<uint64_t>(value.size());
    for (const PageMarks &m : value) {
        w.number<int32_t>(m.page);
        w.floats(m.quads);
    }
}
void get(Reader &r, std::vector<PageMarks> &value)
{
    // The smallest entry is a page number and the count of an empty quad list, 4 + 8 = 12 bytes.
    value.resize(r.count(sizeof(int32_t) + sizeof(uint64_t), MAX_PAGES));
    for (PageMarks &m : value) {
        m.page = page_index(r);
        m.quads = r.floats<pdf::Quad>();
    }
}

void put(Writer &w, const Layout &value)
{
    w.number<int32_t>(value.count);
    put_bounds(w, value.bounds);
    w.boolean(value.pages_missing);
    w.boolean(value.copy_allowed);
    w.boolean(value.repaired);
}
void get(Reader &r, Layout &value)
{
    value.count = r.within<int32_t>(0, MAX_PAGES);
    value.bounds = get_bounds(r);
    // A list shorter than count passes, so sizes may be known for only some of the pages.
    // Comparing as size_t is sound because count has been held to 0 or more.
    if (value.bounds.size() > static_cast<size_t>(value.count))
        throw Malformed("sizes of more pages than the document has");
    value.pages_missing = r.boolean();
    value.copy_allowed = r.boolean();
    value.repaired = r.boolean();
}

void put(Writer &w, const Sizes &value)
{
    w.number<int32_t>(value.from);
    put_bounds(w, value.bounds);
}
void get(Reader &r, Sizes &value)
{
    value.from = r.within<int32_t>(0, MAX_PAGES);
    value.bounds = get_bounds(r);
    // Subtracting from the limit keeps the sum of start and length within it. With from at
    // MAX_PAGES - 10 at most ten sizes fit, and at MAX_PAGES only an empty list does.
    if (value.bounds.size() > static_cast<size_t>(MAX_PAGES - value.from))
        throw Malformed("sizes of more pages than a document has");
}

void put(Writer &w, const Failure &value)
{
    w.text(value.message);
    w.boolean(value.cancelled);
}
void get(Reader &r, Failure &value)
{
    // An error is a line in a box or on a page, not a book.
    value.message = r.text(64 * 1024);
    value.cancelled = r.boolean();
}

// The box travels even when drawn is false, and get checks it all the same, so it must not be
// inverted.
void put(Writer &w, const Drawn &value)
{
    w.boolean(value.drawn);
    put(w, value.box);
}
void get(Reader &r, Drawn &value)
{
    value.drawn = r.boolean();
    get(r, value.box);
}

// Unlike a link's coordinates, the two version numbers are left out altogether when there is no
// version.
void put(Writer &w, const Open &value)
{
    w.boolean(value.version.has_value());
    if (value.version) {
        w.number<int64_t>(value.version->bytes);
        w.number<int64_t>(value.version->modified_ns);
    }
    w.boolean(value.refuse_repair);
}
void get(Reader &r, Open &value)
{
    // Cleared first, so that a value used before does not keep its old version when the flag is
    // false.
    value.version.reset();
    if (r.boolean()) {
        pdf::FileVersion v;
        // A size cannot be negative, while modified_ns may take any value, negative ones included.
        v.bytes = r.within<int64_t>(0, INT64_MAX);
        v.modified_ns = r.number<int64_t>();
        value.version = v;
    }
    value.refuse_repair = r.boolean();
}

void put(Writer &w, const Authenticate &value)
{
    w.text(value.password);
}
void get(Reader &r, Authenticate &value)
{
    value.password = r.text(64 * 1024);
}

void put(Writer &w, const ReadLayout &value)
{
    w.boolean(value.refuse_locked);
}
void get(Reader &r, ReadLayout &value)
{
    value.refuse_locked = r.boolean();
}

void put(Writer &, const ReadSizes &) {}
void get(Reader &, ReadSizes &) {}

void put(Writer &w, const HoldBackground &value)
{
    w.number(value.milliseconds);
}
void get(Reader &r, HoldBackground &value)
{
    // Refuses a hold longer than 60 seconds, as well as a negative one.
    value.milliseconds = r.within<int32_t>(0, 60'000);
}

void put(Writer &, const ReleaseBackground &) {}
void get(Reader &, ReleaseBackground &) {}

void put(Writer &w, const RecordAhead &value)
{
    w.number(value.page);
}
void get(Reader &r, RecordAhead &value)
{
    value.page = page_index(r);
}

void put(Writer &w, const Draw &value)
{
    w.number(value.page);
    w.number(value.scale);
    w.number(value.rotation);
    put(w, value.box);
    w.boolean(value.whole_page);
    w.text(value.failure_prefix);
}
// The scale must be above zero, and the rotation any multiple of 90: -90 and 450 pass as they are,
// and it is left to the drawing side to bring them into one turn.
void get(Reader &r, Draw &value)
{
    value.page = page_index(r);
    value.scale = r.finite();
    if (!(value.scale > 0))
        throw Malformed("a scale that draws nothing");
    value.rotation = r.number<int32_t>();
    if (value.rotation % 90 != 0)
        throw Malformed("a turn other than a quarter's");
    get(r, value.box);
    value.whole_page = r.boolean();
    value.failure_prefix = get_failure_prefix(r);
}

void put(Writer &w, const Search &value)
{
    w.number(value.page);
    w.text(value.needle);
}
// The needle may be up to 65536 bytes, and an empty one is not refused here.
void get(Reader &r, Search &value)
{
    value.page = page_index(r);
    value.needle = r.text(64 * 1024);
}

void put(Writer &w, const ReadTextLines &value)
{
    w.number(value.page);
}
void get(Reader &r, ReadTextLines &value)
{
    value.page = page_index(r);
}

void put(Writer &w, const SelectionMarks &value)
{
    put(w, value.range);
    put_pages(w, value.pages);
}
// The pages are not compared with the range, so a page outside it gets through.
void get(Reader &r, SelectionMarks &value)
{
    get(r, value.range);
    value.pages = get_pages(r);
}

void put(Writer &w, const CopyText &value)
{
    put(w, value.range);
    w.number(value.page);
}
void get(Reader &r, CopyText &value)
{
    get(r, value.range);
    value.page = page_index(r);
}

void put(Writer &w, const ReadLinks &value)
{
    w.number(value.page);
}
void get(Reader &r, ReadLinks &value)
{
    value.page = page_index(r);
}

void put(Writer &w, const Extract &value)
{
    put_pages(w, value.pages);
}
void get(Reader &r, Extract &value)
{
    value.pages = get_pages(r);
}

// Carries no rotation and no box, unlike Draw, but keeps the same rule for the scale.
void put(Writer &w, const EncodePng &value)
{
    w.number(value.page);
    w.number(value.scale);
    w.text(value.failure_prefix);
}
void get(Reader &r, EncodePng &value)
{
    value.page = page_index(r);
    value.scale = r.finite();
    if (!(value.scale > 0))
        throw Malformed("a scale that draws nothing");
    value.failure_prefix = get_failure_prefix(r);
}

// This is the protocol's message, not the pdf::Cancel that a drawing checks. It holds just a
// number, and get accepts any.
void put(Writer &w, const Cancel &value)
{
    w.number(value.id);
}
void get(Reader &r, Cancel &value)
{
    value.id = r.number<uint64_t>();
}

void put(Writer &w, const LetGo &value)
{
    w.number(value.key);
}
// Any 64-bit key is accepted, so reading it does not show that the key is in use.
void get(Reader &r, LetGo &value)
{
    value.key = r.number<uint64_t>();
}

} // namespace protocol
