#include "pdf/document.h"

#include "pdf/context.h"
#include "pdf/drawing.h"
#include "pdf/threads.h"

#include <mupdf/pdf.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_set>
#include <utility>

namespace pdf
{

namespace
{

std::atomic<int> open_documents{0};

// Display lists kept for repaints, tiles and zoom steps of recently drawn pages.
constexpr size_t DISPLAY_LIST_CACHE = 6;

struct Leaf {
    pdf_obj *obj;
    // MuPDF takes a kid for a branch by its type, or, untyped, by having kids and no media box;
    // such a leaf is still a page of the layout, but one that MuPDF cannot load.
    bool branch_for_mupdf;
};

// Leaves of a PDF page tree, in page order, at most limit of them. Loops and broken nodes end
// the walk of their branch, so the cost follows the objects the file really holds.
std::vector<Leaf> page_tree_leaves(pdf_document *doc, int limit)
{
    std::vector<Leaf> leaves;
    std::unordered_set<int> seen;
    std::vector<std::pair<pdf_obj *, int>> stack; // node, next kid
    pdf_obj *root = nullptr;
    try {
        guarded([&](fz_context *c) { root = pdf_dict_getp(c, pdf_trailer(c, doc), "Root/Pages"); });
    } catch (const Error &) {
        return leaves;
    }
    if (!root)
        return leaves;
    stack.emplace_back(root, 0);
    if (pdf_is_indirect(ctx(), root))
        seen.insert(pdf_to_num(ctx(), root));
    while (!stack.empty() && static_cast<int>(leaves.size()) < limit) {
        // Plain variables: lambdas cannot capture structured bindings in every compiler.
        pdf_obj *node = stack.back().first;
        int &next = stack.back().second;
        pdf_obj *kid = nullptr;
        int kid_count = 0;
        bool kid_is_dict = false;
        bool kid_is_inner = false;
        bool kid_is_branch_for_mupdf = false;
        int kid_num = 0;
        try {
            guarded([&](fz_context *c) {
                pdf_obj *kids = pdf_dict_get(c, node, PDF_NAME(Kids));
                kid_count = pdf_is_array(c, kids) ? pdf_array_len(c, kids) : 0;
                if (next < kid_count) {
                    kid = pdf_array_get(c, kids, next);
                    kid_is_dict = pdf_is_dict(c, kid);
                    kid_is_inner = pdf_is_array(c, pdf_dict_get(c, kid, PDF_NAME(Kids)));
                    kid_num = pdf_is_indirect(c, kid) ? pdf_to_num(c, kid) : 0;
                    pdf_obj *type = pdf_dict_get(c, kid, PDF_NAME(Type));
                    kid_is_branch_for_mupdf = type ? pdf_name_eq(c, type, PDF_NAME(Pages))
                                                   : pdf_dict_get(c, kid, PDF_NAME(Kids)) &&
                                                         !pdf_dict_get(c, kid, PDF_NAME(MediaBox));
                }
            });
        } catch (const Error &) {
            stack.pop_back();
            continue;
        }
        if (next >= kid_count) {
            stack.pop_back();
            continue;
        }
        ++next;
        if (!kid_is_dict)
            continue;
        if (kid_is_inner) {
            if (kid_num && !seen.insert(kid_num).second)
                continue; // a loop in the tree
            stack.emplace_back(kid, 0);
        } else {
            leaves.push_back({kid, kid_is_branch_for_mupdf});
        }
    }
    return leaves;
}

// Kids of a rebuilt tree node: enough for a short scan, few enough levels for a long document.
constexpr int KIDS_PER_NODE = 64;

// The root's kids for a page tree rebuilt from the leaves: the leaves in order, grouped under
// branches with true counts. Each leaf stands in a form MuPDF's lookup takes for a page, except
// that one it would take for a branch stands as an empty branch claiming one page, so that the
// lookup fails at that place instead of counting on past it.
pdf_obj *rebuilt_kids(pdf_document *doc, const std::vector<Leaf> &leaves)
{
    pdf_obj *kids = nullptr;
    pdf_obj *level = nullptr;
    guarded([&](fz_context *c) {
        fz_var(kids);
        fz_var(level);
        fz_try(c)
        {
            kids = pdf_new_array(c, doc, static_cast<int>(leaves.size()));
            for (const Leaf &leaf : leaves) {
                if (!leaf.branch_for_mupdf) {
                    pdf_array_push(c, kids, leaf.obj);
                    continue;
                }
                pdf_obj *empty = pdf_array_push_dict(c, kids, 2);
                pdf_dict_put(c, empty, PDF_NAME(Type), PDF_NAME(Pages));
                pdf_dict_put_int(c, empty, PDF_NAME(Count), 1);
            }
            for (bool leaves_level = true; pdf_array_len(c, kids) > KIDS_PER_NODE;
                 leaves_level = false) {
                const int n = pdf_array_len(c, kids);
                level = pdf_new_array(c, doc, n / KIDS_PER_NODE + 1);
                for (int first = 0; first < n; first += KIDS_PER_NODE) {
                    pdf_obj *branch = pdf_array_push_dict(c, level, 3);
                    pdf_dict_put(c, branch, PDF_NAME(Type), PDF_NAME(Pages));
                    pdf_obj *branch_kids =
                        pdf_dict_put_array(c, branch, PDF_NAME(Kids), KIDS_PER_NODE);
                    int count = 0;
                    for (int i = first; i < n && i < first + KIDS_PER_NODE; ++i) {
                        pdf_obj *kid = pdf_array_get(c, kids, i);
                        pdf_array_push(c, branch_kids, kid);
                        count += leaves_level ? 1 : pdf_dict_get_int(c, kid, PDF_NAME(Count));
                    }
                    pdf_dict_put_int(c, branch, PDF_NAME(Count), count);
                }
                pdf_drop_obj(c, kids);
                kids = level;
                level = nullptr;
            }
        }
        fz_catch(c)
        {
            pdf_drop_obj(c, level);
            pdf_drop_obj(c, kids);
            fz_rethrow(c);
        }
    });
    return kids;
}

// MuPDF finds page n by walking the tree from its root and trusting each branch's /Count, which
// a hostile file can make lie (another page, or none) or, with a null kid in a branch given
// directly, send round in circles for ever. With the rebuilt tree under the root instead, its
// lookup finds exactly the page that was measured. Only the document in memory changes; the
// file is never written.
void install_page_tree(pdf_document *doc, pdf_obj *kids, int count)
{
    guarded([&](fz_context *c) {
        pdf_obj *root = pdf_dict_getp(c, pdf_trailer(c, doc), "Root/Pages");
        if (pdf_dict_get(c, root, PDF_NAME(Kids)) == kids)
            return;
        pdf_dict_put(c, root, PDF_NAME(Kids), kids);
        pdf_dict_put_int(c, root, PDF_NAME(Count), count);
    });
}

void close_document(fz_document *doc, pdf_obj *&pages)
{
    pdf_drop_obj(ctx(), pages);
    pages = nullptr;
    if (!doc)
        return;
    fz_drop_document(ctx(), doc);
    --open_documents;
}

// Bounds a view can lay out and scale: finite, and no side longer than MAX_PAGE_SIDE.
std::optional<Rect> usable(const fz_rect &r)
{
    const bool finite =
        std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1);
    if (!finite || r.x1 - r.x0 > Document::MAX_PAGE_SIDE || r.y1 - r.y0 > Document::MAX_PAGE_SIDE)
        return std::nullopt;
    return Rect{r.x0, r.y0, r.x1, r.y1};
}

std::optional<Rect> leaf_bounds(pdf_obj *leaf)
{
    fz_rect r = fz_empty_rect;
    try {
        guarded([&](fz_context *c) {
            fz_rect mediabox;
            fz_matrix page_ctm;
            pdf_page_obj_transform(c, leaf, &mediabox, &page_ctm);
            r = fz_transform_rect(mediabox, page_ctm);
        });
    } catch (const Error &) {
        return std::nullopt;
    }
    return usable(r);
}

} // namespace

std::string raw_bytes_as_pdfdoc(const std::string &utf8)
{
    std::string out;
    for (unsigned char b : utf8) {
        int ucs = fz_unicode_from_pdf_doc_encoding[b];
        if (ucs == 0)
            continue;
        char buf[8];
        int n = fz_runetochar(buf, ucs);
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

Document::Document(fz_document *doc) : doc_(doc)
{
    if (doc_)
        ++open_documents;
}

int Document::open_count()
{
    return open_documents;
}

Document::Document(Document &&other) noexcept
    : doc_(std::exchange(other.doc_, nullptr)), laid_out_(other.laid_out_),
      declares_pages_(other.declares_pages_), bounds_(std::move(other.bounds_)),
      pages_(std::exchange(other.pages_, nullptr)), lists_(std::move(other.lists_)),
      drawn_once_(std::move(other.drawn_once_))
{
}

Document &Document::operator=(Document &&other) noexcept
{
    if (this != &other) {
        lists_.clear();
        close_document(doc_, pages_);
        doc_ = std::exchange(other.doc_, nullptr);
        laid_out_ = other.laid_out_;
        declares_pages_ = other.declares_pages_;
        bounds_ = std::move(other.bounds_);
        pages_ = std::exchange(other.pages_, nullptr);
        lists_ = std::move(other.lists_);
        drawn_once_ = std::move(other.drawn_once_);
    }
    return *this;
}

Document::~Document()
{
    lists_.clear();
    close_document(doc_, pages_);
}

Document Document::open(const std::string &path)
{
    fz_document *doc = nullptr;
    const char *name = path.c_str();
    guarded([&](fz_context *c) { doc = fz_open_document(c, name); });
    if (!doc)
        throw Error("cannot open document");
    return Document(doc);
}

Document Document::open_memory(const unsigned char *data, size_t size)
{
    fz_document *doc = nullptr;
    fz_buffer *buf = nullptr;
    fz_stream *stm = nullptr;
    guarded([&](fz_context *c) {
        fz_var(buf);
        fz_var(stm);
        fz_try(c)
        {
            buf = fz_new_buffer_from_copied_data(c, data, size);
            stm = fz_open_buffer(c, buf);
            doc = fz_open_document_with_stream(c, "application/pdf", stm);
        }
        fz_always(c)
        {
            fz_drop_stream(c, stm);
            fz_drop_buffer(c, buf);
        }
        fz_catch(c)
        {
            fz_rethrow(c);
        }
    });
    return Document(doc);
}

bool Document::needs_password() const
{
    int needs = 0;
    guarded([&](fz_context *c) { needs = fz_needs_password(c, doc_); });
    return needs != 0;
}

int Document::authenticate(const std::string &utf8) const
{
    int result = 0;
    const char *pw = utf8.c_str();
    guarded([&](fz_context *c) { result = fz_authenticate_password(c, doc_, pw); });
    return result;
}

bool Document::authenticate_any(const std::string &utf8) const
{
    if (authenticate(utf8) != 0)
        return true;
    bool ascii = std::all_of(utf8.begin(), utf8.end(),
                             [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
    return !ascii && authenticate(raw_bytes_as_pdfdoc(utf8)) != 0;
}

bool Document::is_pdf() const
{
    return pdf_specifics(ctx(), doc_) != nullptr;
}

void Document::ensure_layout() const
{
    if (laid_out_)
        return;
    laid_out_ = true;
    int declared = 0;
    try {
        guarded([&](fz_context *c) { declared = fz_count_pages(c, doc_); });
        declares_pages_ = declared != 0;
    } catch (const Error &) {
        declared = 0;
        declares_pages_ = true; // the count is unreadable, not known to be none
    }
    bounds_.clear();
    if (pdf_document *pdf = pdf_specifics(ctx(), doc_)) {
        // A count that is no count (zero or negative) does not hide the pages the tree holds;
        // the walk is bounded by the tree itself, each node visited once.
        const std::vector<Leaf> leaves =
            page_tree_leaves(pdf, declared > 0 ? declared : std::numeric_limits<int>::max());
        // Measured while the tree they were found in still holds them: installing the rebuilt
        // tree lets go of the old kids, and with them any leaf the new tree does not take.
        for (const Leaf &leaf : leaves)
            bounds_.push_back(leaf_bounds(leaf.obj));
        try {
            pages_ = rebuilt_kids(pdf, leaves);
            install_page_tree(pdf, pages_, static_cast<int>(leaves.size()));
        } catch (const Error &) {
            // Pages that cannot be listed for MuPDF are not shown.
            pdf_drop_obj(ctx(), pages_);
            pages_ = nullptr;
            bounds_.clear();
            return;
        }
        return;
    }
    for (int i = 0; i < declared; ++i) {
        fz_rect r = fz_empty_rect;
        try {
            guarded([&](fz_context *c) {
                fz_page *page = fz_load_page(c, doc_, i);
                fz_try(c)
                {
                    r = fz_bound_page(c, page);
                }
                fz_always(c)
                {
                    fz_drop_page(c, page);
                }
                fz_catch(c)
                {
                    fz_rethrow(c);
                }
            });
            bounds_.push_back(usable(r));
        } catch (const Error &) {
            bounds_.push_back(std::nullopt);
        }
    }
}

bool Document::pages_missing() const
{
    ensure_layout();
    return declares_pages_ && bounds_.empty();
}

int Document::page_count() const
{
    ensure_layout();
    return static_cast<int>(bounds_.size());
}

std::optional<Rect> Document::page_bounds(int index) const
{
    ensure_layout();
    if (index < 0 || index >= static_cast<int>(bounds_.size()))
        return std::nullopt;
    return bounds_[static_cast<size_t>(index)];
}

void Document::check_page(int index) const
{
    if (index < 0 || index >= page_count())
        throw Error("page index out of range");
    // A repair of the file after the layout reads the tree from the file again.
    if (pages_)
        install_page_tree(pdf_specifics(ctx(), doc_), pages_, page_count());
}

Recording Document::recording(int index, const Cancel *cancel) const
{
    for (auto it = lists_.begin(); it != lists_.end(); ++it) {
        if (it->first == index) {
            lists_.splice(lists_.begin(), lists_, it);
            return it->second;
        }
    }
    check_page(index);
    check_not_cancelled(cancel);
    fz_document *doc = doc_;
    fz_cookie *cookie = cookie_of(cancel);
    fz_display_list *list = nullptr;
    guarded([&](fz_context *c) {
        fz_page *page = nullptr;
        fz_device *dev = nullptr;
        fz_var(page);
        fz_var(dev);
        fz_var(list);
        fz_try(c)
        {
            page = fz_load_page(c, doc, index);
            list = fz_new_display_list(c, fz_bound_page(c, page));
            dev = fz_new_list_device(c, list);
            fz_run_page(c, page, dev, fz_identity, cookie);
            fz_close_device(c, dev);
        }
        fz_always(c)
        {
            fz_drop_device(c, dev);
            fz_drop_page(c, page);
        }
        fz_catch(c)
        {
            fz_drop_display_list(c, list);
            fz_rethrow(c);
        }
    });
    Recording recorded(list);
    // A recording cut short by a cancel is not the page; it is neither kept nor given out.
    check_not_cancelled(cancel);
    lists_.emplace_front(index, recorded);
    if (lists_.size() > DISPLAY_LIST_CACHE)
        lists_.pop_back();
    return recorded;
}

bool Document::recorded(int index) const
{
    return std::any_of(lists_.begin(), lists_.end(),
                       [index](const auto &entry) { return entry.first == index; });
}

Document::Source Document::source(int index, Reuse reuse) const
{
    Source source{{}, {nullptr, [](fz_page *p) { fz_drop_page(ctx(), p); }}};
    if (recorded(index)) {
        source.list = recording(index);
        return source;
    }
    if (reuse == Reuse::again) {
        // Recording a page costs about as much as drawing it: it pays only for a page drawn
        // again. A page is recorded on its second draw; the first runs straight from the page.
        const auto seen = std::find(drawn_once_.begin(), drawn_once_.end(), index);
        if (seen != drawn_once_.end()) {
            drawn_once_.erase(seen);
            source.list = recording(index);
            return source;
        }
        drawn_once_.push_front(index);
        if (drawn_once_.size() > DISPLAY_LIST_CACHE)
            drawn_once_.pop_back();
    }
    check_page(index);
    guarded([&](fz_context *c) { source.page.reset(fz_load_page(c, doc_, index)); });
    return source;
}

Pixmap Document::render(int index, float scale, int rotation, const IRect *clip, Reuse reuse) const
{
    const Source from = source(index, reuse);
    fz_display_list *list = from.list.raw();
    fz_page *page = from.page.get();
    fz_matrix ctm = view_matrix(scale, rotation);
    fz_irect box = fz_empty_irect;
    guarded([&](fz_context *c) {
        const fz_rect bounds = list ? fz_bound_display_list(c, list) : fz_bound_page(c, page);
        box = fz_round_rect(fz_transform_rect(bounds, ctm));
    });
    if (clip)
        box = fz_intersect_irect(box, fz_make_irect(clip->x0, clip->y0, clip->x1, clip->y1));
    if (fz_is_empty_irect(box))
        box = fz_make_irect(box.x0, box.y0, box.x0, box.y0);
    refuse_huge(static_cast<long long>(box.x1) - box.x0, static_cast<long long>(box.y1) - box.y0);
    fz_pixmap *pix = nullptr;
    guarded([&](fz_context *c) {
        fz_var(pix);
        fz_try(c)
        {
            pix = fz_new_pixmap_with_bbox(c, fz_device_rgb(c), box, nullptr, 0);
            draw_onto(c, pix, list, page, ctm, box, nullptr);
        }
        fz_catch(c)
        {
            fz_drop_pixmap(c, pix);
            fz_rethrow(c);
        }
    });
    return Pixmap(pix);
}

void Document::draw_bgra(int index, float scale, int rotation, const IRect &box,
                         unsigned char *samples, int stride) const
{
    if (box.empty())
        return;
    if (stride != box.width() * 4)
        throw Error("draw_bgra: rows must be four bytes a pixel without padding");
    refuse_huge(box.width(), box.height());
    const Source from = source(index, Reuse::again);
    const fz_matrix ctm = view_matrix(scale, rotation);
    const fz_irect area = fz_make_irect(box.x0, box.y0, box.x1, box.y1);
    guarded([&](fz_context *c) {
        // The raster only borrows the caller's memory; dropping it leaves the pixels there.
        fz_pixmap *pix =
            fz_new_pixmap_with_bbox_and_data(c, fz_device_bgr(c), area, nullptr, 1, samples);
        fz_try(c)
        {
            draw_onto(c, pix, from.list.raw(), from.page.get(), ctm, area, nullptr);
        }
        fz_always(c)
        {
            fz_drop_pixmap(c, pix);
        }
        fz_catch(c)
        {
            fz_rethrow(c);
        }
    });
}

std::vector<Rect> Document::search(int index, const std::string &utf8_needle,
                                   const Cancel *cancel) const
{
    std::vector<Rect> hits;
    if (utf8_needle.empty())
        return hits;
    check_page(index);
    check_not_cancelled(cancel);
    // The page's text is read once, with the cookie, so that a page whose content never ends
    // can be stopped; the search then runs over what was read.
    fz_stext_page *text = nullptr;
    fz_document *doc = doc_;
    fz_cookie *cookie = cookie_of(cancel);
    guarded([&](fz_context *c) {
        fz_page *page = nullptr;
        fz_device *dev = nullptr;
        fz_var(page);
        fz_var(dev);
        fz_var(text);
        fz_try(c)
        {
            page = fz_load_page(c, doc, index);
            text = fz_new_stext_page(c, fz_bound_page(c, page));
            dev = fz_new_stext_device(c, text, nullptr);
            fz_run_page(c, page, dev, fz_identity, cookie);
            fz_close_device(c, dev);
        }
        fz_always(c)
        {
            fz_drop_device(c, dev);
            fz_drop_page(c, page);
        }
        fz_catch(c)
        {
            fz_drop_stext_page(c, text);
            fz_rethrow(c);
        }
    });
    const std::unique_ptr<fz_stext_page, void (*)(fz_stext_page *)> held(
        text, [](fz_stext_page *t) { fz_drop_stext_page(ctx(), t); });
    check_not_cancelled(cancel);
    const char *needle = utf8_needle.c_str();
    std::vector<int> marks;
    std::vector<fz_quad> quads;
    int capacity = 256;
    int found = 0;
    // Grow the buffers until every box of the page fits: no hit is dropped by a fixed cap.
    for (;;) {
        marks.assign(static_cast<size_t>(capacity), 0);
        quads.assign(static_cast<size_t>(capacity), fz_quad{});
        int *m = marks.data();
        fz_quad *q = quads.data();
        guarded(
            [&](fz_context *c) { found = fz_search_stext_page(c, text, needle, m, q, capacity); });
        if (found < capacity || capacity >= INT_MAX / 2)
            break;
        check_not_cancelled(cancel);
        capacity *= 2;
    }
    for (int i = 0; i < found; ++i) {
        if (i == 0 || marks[static_cast<size_t>(i)]) {
            fz_rect r = fz_rect_from_quad(quads[static_cast<size_t>(i)]);
            hits.push_back(Rect{r.x0, r.y0, r.x1, r.y1});
        }
    }
    return hits;
}

} // namespace pdf
