#pragma once

#include "protocol/geometry.h"
#include "protocol/page_values.h"
#include "protocol/wire.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The one protocol between the window and a document's helper: a closed set of named requests,
// each with plain-data arguments and one kind of answer. The window asks; the helper answers
// each request once, with its answer or a failure, in whatever order the work ends, and on its
// own tells the window the page sizes it reads. Pixels do not travel in messages: the window
// hands the helper shared memory to draw into.
namespace protocol
{

enum class Kind : uint32_t {
    // The window's requests.
    open = 1, // the file travels as a descriptor beside it
    authenticate,
    read_layout,
    read_sizes,
    hold_background,
    release_background,
    record_ahead,
    draw, // the memory to draw into travels as a descriptor beside it
    search,
    text_lines,
    selection_marks,
    copy_text,
    links,
    extract,
    encode_png,
    cancel,
    let_go, // memory for pixels the window has let go, which the helper may stop mapping
    // The helper's messages.
    answer = 100,
    failure,
    sizes,
    // The work of a request has begun, or goes on: should the helper end now, that page may be
    // why.
    started,
};

// Work that can wait (thumbnails, links, sizes) waits for every other.
enum class Urgency : uint8_t { now, when_idle };

// The most pages a file can declare: a page takes bytes of the file, and a view's integers must
// still hold the column.
constexpr int MAX_PAGES = 100'000'000;
// No message is longer. Extracted pages travel as one.
constexpr uint64_t MAX_MESSAGE_BYTES = 2ULL << 30;

// What opening reads besides the file's first page size.
struct Layout {
    int count = 0;
    // The sizes read so far, from the first page on: the first page's at least, and what else a
    // few milliseconds read. None for a page that cannot be read.
    std::vector<std::optional<pdf::Rect>> bounds;
    bool pages_missing = false;
    // The file's permissions let its text be copied.
    bool copy_allowed = true;
    // MuPDF had to repair the file to read it.
    bool repaired = false;
};

// Sizes read since the last ones told, of pages [from, from + bounds.size()).
struct Sizes {
    int from = 0;
    std::vector<std::optional<pdf::Rect>> bounds;
};

struct Failure {
    std::string message;
    bool cancelled = false;
};

// The quads a selection marks on one page.
struct PageMarks {
    int page = 0;
    std::vector<pdf::Quad> quads;
};

// How a drawing went: drawn into the memory, or not, because the page's pixels need another
// box than the one given (the window had only an estimate of the page's size).
struct Drawn {
    bool drawn = true;
    pdf::IRect box;
};

using Bytes = std::vector<unsigned char>;
struct Nothing {
};

struct Open {
    static constexpr Kind KIND = Kind::open;
    using Answer = bool; // whether a password is needed
    // The version of the file the window took: a file that is no longer it is not read.
    std::optional<pdf::FileVersion> version;
    // A file that needs repairing is refused: it may still be being written.
    bool refuse_repair = false;
};
struct Authenticate {
    static constexpr Kind KIND = Kind::authenticate;
    using Answer = bool;
    std::string password;
};
struct ReadLayout {
    static constexpr Kind KIND = Kind::read_layout;
    using Answer = Layout;
    // Fails while the file is locked: what its pages would show is encrypted.
    bool refuse_locked = false;
};
// Reads the sizes not read yet, a slice at a time when the helper is idle; they come as Sizes.
struct ReadSizes {
    static constexpr Kind KIND = Kind::read_sizes;
    using Answer = Nothing;
};
struct HoldBackground {
    static constexpr Kind KIND = Kind::hold_background;
    using Answer = Nothing;
    int32_t milliseconds = 0;
};
struct ReleaseBackground {
    static constexpr Kind KIND = Kind::release_background;
    using Answer = Nothing;
};
// Answered once recorded, or given up for anything asked now.
struct RecordAhead {
    static constexpr Kind KIND = Kind::record_ahead;
    using Answer = Nothing;
    int32_t page = 0;
};
// The part box of a page (device pixels under scale and rotation) drawn as B, G, R and an opaque
// A into the memory beside the request, rows of box width × 4 bytes. whole_page asks for the
// page's own box, which box only estimates.
struct Draw {
    static constexpr Kind KIND = Kind::draw;
    using Answer = Drawn;
    int32_t page = 0;
    float scale = 1;
    int32_t rotation = 0;
    pdf::IRect box;
    bool whole_page = false;
    // Put before the error of a page that cannot be read.
    std::string failure_prefix;
};
struct Search {
    static constexpr Kind KIND = Kind::search;
    using Answer = pdf::PageHits;
    int32_t page = 0;
    std::string needle; // UTF-8
};
struct ReadTextLines {
    static constexpr Kind KIND = Kind::text_lines;
    using Answer = pdf::TextLines;
    int32_t page = 0;
};
struct SelectionMarks {
    static constexpr Kind KIND = Kind::selection_marks;
    using Answer = std::vector<PageMarks>;
    pdf::TextRange range;
    std::vector<int32_t> pages;
};
struct CopyText {
    static constexpr Kind KIND = Kind::copy_text;
    using Answer = std::string;
    pdf::TextRange range;
    int32_t page = 0;
};
struct ReadLinks {
    static constexpr Kind KIND = Kind::links;
    using Answer = std::vector<pdf::Link>;
    int32_t page = 0;
};
// The pages copied into a new PDF, its bytes.
struct Extract {
    static constexpr Kind KIND = Kind::extract;
    using Answer = Bytes;
    std::vector<int32_t> pages;
};
// The whole page at scale, unrotated, as PNG.
struct EncodePng {
    static constexpr Kind KIND = Kind::encode_png;
    using Answer = Bytes;
    int32_t page = 0;
    float scale = 1;
    std::string failure_prefix;
};
// Stops the request of that id, running or waiting.
struct Cancel {
    static constexpr Kind KIND = Kind::cancel;
    using Answer = Nothing;
    uint64_t id = 0;
};
// Shared memory lent for pixels before, by its inode, that will not be lent again.
struct LetGo {
    static constexpr Kind KIND = Kind::let_go;
    using Answer = Nothing;
    uint64_t key = 0;
};

// Writing and reading each request, answer and value. Reading checks what a peer cannot
// honestly send (counts beyond the message, values out of range, inconsistent hits) and throws
// Malformed; what depends on the document (a page beyond its count) is the caller's to check.
#define PROTOCOL_VALUE(T)                                                                          \
    void put(Writer &w, const T &value);                                                           \
    void get(Reader &r, T &value);
PROTOCOL_VALUE(bool)
PROTOCOL_VALUE(int32_t)
PROTOCOL_VALUE(std::string)
PROTOCOL_VALUE(Bytes)
PROTOCOL_VALUE(Nothing)
PROTOCOL_VALUE(pdf::Rect)
PROTOCOL_VALUE(pdf::IRect)
PROTOCOL_VALUE(pdf::PageHits)
PROTOCOL_VALUE(pdf::TextLines)
PROTOCOL_VALUE(pdf::TextRange)
PROTOCOL_VALUE(std::vector<pdf::Link>)
PROTOCOL_VALUE(std::vector<PageMarks>)
PROTOCOL_VALUE(Layout)
PROTOCOL_VALUE(Sizes)
PROTOCOL_VALUE(Failure)
PROTOCOL_VALUE(Drawn)
PROTOCOL_VALUE(Open)
PROTOCOL_VALUE(Authenticate)
PROTOCOL_VALUE(ReadLayout)
PROTOCOL_VALUE(ReadSizes)
PROTOCOL_VALUE(HoldBackground)
PROTOCOL_VALUE(ReleaseBackground)
PROTOCOL_VALUE(RecordAhead)
PROTOCOL_VALUE(Draw)
PROTOCOL_VALUE(Search)
PROTOCOL_VALUE(ReadTextLines)
PROTOCOL_VALUE(SelectionMarks)
PROTOCOL_VALUE(CopyText)
PROTOCOL_VALUE(ReadLinks)
PROTOCOL_VALUE(Extract)
PROTOCOL_VALUE(EncodePng)
PROTOCOL_VALUE(Cancel)
PROTOCOL_VALUE(LetGo)
#undef PROTOCOL_VALUE

// The body of a message holding one value.
template <class T> std::vector<unsigned char> encode(const T &value)
{
    Writer w;
    put(w, value);
    return w.take();
}
// A request's body: its urgency, then the request.
template <class Request>
std::vector<unsigned char> encode_request(const Request &request, Urgency urgency)
{
    Writer w;
    w.number(urgency);
    put(w, request);
    return w.take();
}
// Reads a body holding exactly one value.
template <class T> T decode(std::span<const unsigned char> body)
{
    Reader r(body);
    T value;
    get(r, value);
    r.end();
    return value;
}

} // namespace protocol
