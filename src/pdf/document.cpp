#include "pdf/document.h"

#include "pdf/context.h"
#include "pdf/drawing.h"
#include "pdf/page_text.h"
#include "pdf/threads.h"

#include <mupdf/pdf.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_set>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace pdf
{

namespace
{

std::atomic<int> open_documents{0};

// Display lists kept for repaints, tiles and zoom steps of recently drawn pages.
constexpr size_t DISPLAY_LIST_CACHE = 6;
// Structured text kept for the pages a selection was made on last, so that a drag that goes
// back and forth over the pages in view reads each once: up to this many pages, and this many
// characters (some hundred bytes each) but for the page used last.
constexpr size_t PAGE_TEXT_CACHE = 48;
constexpr size_t PAGE_TEXT_CHARACTERS = 1'500'000;

struct Leaf {
    pdf_obj *obj;
    // MuPDF takes a kid for a branch by its type, or, untyped, by having kids and no media box;
    // such a leaf is still a page of the layout, but one that MuPDF cannot load.
    bool branch_for_mupdf;
};

// A depth-first walk of a PDF's page tree that stops after each leaf and goes on when asked:
// the pages' sizes are read a slice at a time. Loops and broken nodes end the walk of their
// branch, so its cost follows the objects the file really holds. The kids arrays it has yet to
// finish are kept, so that neither a page tree installed meanwhile nor a repair of the file
// frees them under it. Its containers grow outside MuPDF's try blocks (see guarded).
class PageTreeWalk
{
  public:
    explicit PageTreeWalk(pdf_document *doc)
    {
        Branch root;
        try {
            guarded([&](fz_context *c) {
                pdf_obj *pages = pdf_dict_getp(c, pdf_trailer(c, doc), "Root/Pages");
                root = branch(c, pages);
            });
        } catch (const Error &) {
            return;
        }
        enter(root);
    }
    ~PageTreeWalk() { drop(); }
    PageTreeWalk(const PageTreeWalk &) = delete;
    PageTreeWalk &operator=(const PageTreeWalk &) = delete;

    // The next leaf in page order (kept: the caller drops it), or none once the tree is walked.
    std::optional<Leaf> next()
    {
        while (!stack_.empty()) {
            pdf_obj *kids = stack_.back().first;
            const int at = stack_.back().second++;
            std::optional<Leaf> leaf;
            Branch inner;
            bool ended = false;
            try {
                guarded([&](fz_context *c) {
                    if (at >= pdf_array_len(c, kids)) {
                        ended = true;
                        return;
                    }
                    pdf_obj *kid = pdf_array_get(c, kids, at);
                    if (!pdf_is_dict(c, kid))
                        return;
                    if (pdf_is_array(c, pdf_dict_get(c, kid, PDF_NAME(Kids)))) {
                        inner = branch(c, kid);
                        return;
                    }
                    // MuPDF takes a kid for a branch by its type, or, untyped, by having kids
                    // and no media box.
                    pdf_obj *type = pdf_dict_get(c, kid, PDF_NAME(Type));
                    const bool for_mupdf = type ? pdf_name_eq(c, type, PDF_NAME(Pages))
                                                : pdf_dict_get(c, kid, PDF_NAME(Kids)) &&
                                                      !pdf_dict_get(c, kid, PDF_NAME(MediaBox));
                    leaf = Leaf{pdf_keep_obj(c, kid), for_mupdf};
                });
            } catch (const Error &) {
                ended = true; // a node that cannot be read ends its branch
            }
            if (ended) {
                pdf_drop_obj(ctx(), stack_.back().first);
                stack_.pop_back();
            }
            if (leaf)
                return leaf;
            enter(inner);
        }
        return std::nullopt;
    }

  private:
    // A branch met inside a try block, to be entered outside it: its kids array (kept) and its
    // object number, none for a branch given directly.
    struct Branch {
        pdf_obj *kids = nullptr;
        int num = -1;
    };
    static Branch branch(fz_context *c, pdf_obj *node)
    {
        pdf_obj *kids = pdf_dict_get(c, node, PDF_NAME(Kids));
        if (!pdf_is_array(c, kids))
            return {};
        const int num = pdf_is_indirect(c, node) ? pdf_to_num(c, node) : -1;
        return {pdf_keep_obj(c, kids), num};
    }
    void enter(const Branch &b)
    {
        if (!b.kids)
            return;
        try {
            if (b.num < 0 || seen_.insert(b.num).second)
                stack_.emplace_back(b.kids, 0);
            else
                pdf_drop_obj(ctx(), b.kids); // a loop in the tree
        } catch (...) {
            pdf_drop_obj(ctx(), b.kids);
            throw;
        }
    }
    void drop()
    {
        for (const auto &entry : stack_)
            pdf_drop_obj(ctx(), entry.first);
        stack_.clear();
    }

    std::vector<std::pair<pdf_obj *, int>> stack_; // kids array, next kid
    std::unordered_set<int> seen_;
};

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
// file is never written. The tree hangs under a copy of the catalog made in memory, which the
// trailer points to: changing one of the file's own objects makes MuPDF first copy its whole
// cross-reference table for the change (tens of milliseconds for a file of many objects).
void install_page_tree(pdf_document *doc, pdf_obj *kids, int count)
{
    guarded([&](fz_context *c) {
        pdf_obj *trailer = pdf_trailer(c, doc);
        pdf_obj *root = pdf_dict_get(c, trailer, PDF_NAME(Root));
        if (pdf_dict_get(c, pdf_dict_get(c, root, PDF_NAME(Pages)), PDF_NAME(Kids)) == kids)
            return;
        pdf_obj *catalog = pdf_is_dict(c, root) ? pdf_copy_dict(c, root) : pdf_new_dict(c, doc, 2);
        fz_try(c)
        {
            pdf_obj *pages = pdf_dict_put_dict(c, catalog, PDF_NAME(Pages), 3);
            pdf_dict_put(c, pages, PDF_NAME(Type), PDF_NAME(Pages));
            pdf_dict_put(c, pages, PDF_NAME(Kids), kids);
            pdf_dict_put_int(c, pages, PDF_NAME(Count), count);
            pdf_dict_put(c, trailer, PDF_NAME(Root), catalog);
        }
        fz_always(c) pdf_drop_obj(c, catalog);
        fz_catch(c) fz_rethrow(c);
    });
}

void close_document(fz_document *doc)
{
    if (!doc)
        return;
    fz_drop_document(ctx(), doc);
    --open_documents;
}

std::optional<Rect> usable(const fz_rect &r)
{
    const Rect bounds{r.x0, r.y0, r.x1, r.y1};
    if (!usable_page_bounds(bounds))
        return std::nullopt;
    return bounds;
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

Document::Document(fz_document *doc) : doc_(doc), pages_(std::make_unique<PageList>())
{
    if (doc_)
        ++open_documents;
}

int Document::open_count()
{
    return open_documents;
}

// What is known of the document's pages, read as far as it was asked.
struct Document::PageList {
    bool counted = false;
    int count = 0;
    bool declares_pages = false;
    bool pdf = false;
    // Sizes of the pages measured so far, from the first on.
    std::vector<std::optional<Rect>> bounds;
    // A PDF's leaves found so far, each kept, and the walk that finds the rest.
    std::vector<Leaf> leaves;
    std::unique_ptr<PageTreeWalk> walk;
    // The tree installed for MuPDF's lookup (the kids under its root) and the leaves it holds.
    pdf_obj *kids = nullptr;
    int installed = 0;

    PageList() = default;
    PageList(const PageList &) = delete;
    PageList &operator=(const PageList &) = delete;
    ~PageList()
    {
        walk.reset();
        for (const Leaf &leaf : leaves)
            pdf_drop_obj(ctx(), leaf.obj);
        pdf_drop_obj(ctx(), kids);
    }
};

Document::Document(Document &&other) noexcept
    : doc_(std::exchange(other.doc_, nullptr)), pages_(std::move(other.pages_)),
      lists_(std::move(other.lists_)), texts_(std::move(other.texts_))
{
}

Document &Document::operator=(Document &&other) noexcept
{
    if (this != &other) {
        lists_.clear();
        texts_.clear();
        pages_.reset();
        close_document(doc_);
        doc_ = std::exchange(other.doc_, nullptr);
        pages_ = std::move(other.pages_);
        lists_ = std::move(other.lists_);
        texts_ = std::move(other.texts_);
    }
    return *this;
}

Document::~Document()
{
    lists_.clear();
    texts_.clear();
    pages_.reset();
    close_document(doc_);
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

namespace
{

// A file read through a descriptor that the stream owns: the document reads it lazily, as a
// file opened by name, and closes it when it is dropped. It reads at its own offset, so that
// it never moves the offset other holders of the descriptor's file share.
struct DescriptorFile {
    int fd;
    // The version the document reads, when it must not read another.
    bool versioned;
    FileVersion version;
    // Where the next read starts: the stream's position.
    int64_t at;
    // After a seek, MuPDF mostly reads one object: a little is read. Reading on, it reads a
    // stream, and more is read at once.
    bool reading_on;
    unsigned char buffer[64 * 1024];
};

constexpr size_t READ_AFTER_SEEK = 8 * 1024;

int next_from_descriptor(fz_context *c, fz_stream *stm, size_t)
{
    auto *file = static_cast<DescriptorFile *>(stm->state);
    const size_t want = file->reading_on ? sizeof file->buffer : READ_AFTER_SEEK;
    // The buffer is about to hold other bytes: should the read fail, none are taken for the
    // ones it held.
    stm->rp = stm->wp = file->buffer;
    stm->pos = file->at;
    ssize_t n;
    do
        n = ::pread(file->fd, file->buffer, want, file->at);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        fz_throw(c, FZ_ERROR_GENERIC, "read error: %s", std::strerror(errno));
    // Checked after the read, so that the bytes just read are known to be of the version opened.
    if (file->versioned && file_version(file->fd) != file->version)
        fz_throw(c, FZ_ERROR_GENERIC, "the file changed on disk");
    file->at += n;
    file->reading_on = true;
    stm->rp = file->buffer;
    stm->wp = file->buffer + n;
    stm->pos = file->at;
    if (n == 0)
        return EOF;
    return *stm->rp++;
}

void seek_descriptor(fz_context *c, fz_stream *stm, int64_t offset, int whence)
{
    auto *file = static_cast<DescriptorFile *>(stm->state);
    int64_t to = offset;
    if (whence == SEEK_CUR) {
        to += stm->pos - (stm->wp - stm->rp);
    } else if (whence == SEEK_END) {
        struct stat st {};
        if (::fstat(file->fd, &st) != 0)
            fz_throw(c, FZ_ERROR_GENERIC, "cannot seek: %s", std::strerror(errno));
        to += st.st_size;
    }
    if (to < 0)
        fz_throw(c, FZ_ERROR_GENERIC, "cannot seek before the file's start");
    // A place among the bytes read last is read again from the buffer.
    const int64_t held_from = stm->pos - (stm->wp - file->buffer);
    if (stm->wp > file->buffer && to >= held_from && to <= stm->pos) {
        stm->rp = file->buffer + (to - held_from);
        return;
    }
    file->at = to;
    file->reading_on = false;
    stm->pos = to;
    stm->rp = stm->wp = file->buffer;
}

void drop_descriptor(fz_context *c, void *state)
{
    auto *file = static_cast<DescriptorFile *>(state);
    ::close(file->fd);
    fz_free(c, file);
}

} // namespace

Document Document::open_descriptor(int fd, const std::string &magic,
                                   std::optional<FileVersion> version)
{
    fz_document *doc = nullptr;
    fz_stream *stm = nullptr;
    const char *kind = magic.c_str();
    bool owned = false;
    try {
        guarded([&](fz_context *c) {
            fz_var(stm);
            fz_try(c)
            {
                auto *file = static_cast<DescriptorFile *>(fz_malloc(c, sizeof(DescriptorFile)));
                file->fd = fd;
                file->versioned = version.has_value();
                file->version = version.value_or(FileVersion{});
                file->at = 0;
                file->reading_on = false;
                owned = true;
                stm = fz_new_stream(c, file, next_from_descriptor, drop_descriptor);
                stm->rp = stm->wp = file->buffer;
                stm->seek = seek_descriptor;
                doc = fz_open_document_with_stream(c, kind, stm);
            }
            fz_always(c)
            {
                fz_drop_stream(c, stm);
            }
            fz_catch(c)
            {
                fz_rethrow(c);
            }
        });
    } catch (...) {
        if (!owned)
            ::close(fd);
        throw;
    }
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

int Document::authenticate(const std::string &utf8)
{
    int result = 0;
    const char *pw = utf8.c_str();
    guarded([&](fz_context *c) { result = fz_authenticate_password(c, doc_, pw); });
    return result;
}

bool Document::authenticate_any(const std::string &utf8)
{
    if (authenticate(utf8) != 0)
        return true;
    bool ascii = std::all_of(utf8.begin(), utf8.end(),
                             [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
    return !ascii && authenticate(raw_bytes_as_pdfdoc(utf8)) != 0;
}

bool Document::was_repaired() const
{
    pdf_document *pdf = pdf_specifics(ctx(), doc_);
    return pdf && pdf_was_repaired(ctx(), pdf);
}

bool Document::is_pdf() const
{
    return pdf_specifics(ctx(), doc_) != nullptr;
}

void Document::count_pages()
{
    PageList &p = *pages_;
    if (p.counted)
        return;
    p.counted = true;
    int declared = 0;
    try {
        guarded([&](fz_context *c) { declared = fz_count_pages(c, doc_); });
        p.declares_pages = declared != 0;
    } catch (const Error &) {
        declared = 0;
        p.declares_pages = true; // the count is unreadable, not known to be none
    }
    pdf_document *pdf = pdf_specifics(ctx(), doc_);
    if (!pdf) {
        p.count = std::max(declared, 0);
        return;
    }
    p.pdf = true;
    p.walk = std::make_unique<PageTreeWalk>(pdf);
    // A count the file has room for is taken at its word, and the sizes are read as they are
    // asked for; pages the tree turns out not to hold fail when they are. Any other count is no
    // count (zero, negative, unreadable) or one the file cannot back (more pages than it has
    // bytes for them): the tree is walked to the end, bounded by the objects the file holds.
    if (declared > 0 && declared <= pdf->file_size / MIN_PAGE_BYTES) {
        p.count = declared;
        measure_to(0);
        if (p.leaves.empty())
            p.count = 0; // the file says it has pages, yet the tree holds none
        return;
    }
    p.count = declared > 0 ? declared : std::numeric_limits<int>::max();
    measure_to(p.count - 1);
    p.count = static_cast<int>(p.leaves.size());
}

void Document::measure_to(int index)
{
    PageList &p = *pages_;
    if (!p.pdf) {
        // Not a PDF: each page is loaded to be measured. (A PDF's pages are only ever found by
        // its walk: MuPDF's lookup trusts the counts of a tree that is not ours yet.)
        while (static_cast<int>(p.bounds.size()) <= index &&
               static_cast<int>(p.bounds.size()) < p.count) {
            const int i = static_cast<int>(p.bounds.size());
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
                p.bounds.push_back(usable(r));
            } catch (const Error &) {
                p.bounds.push_back(std::nullopt);
            }
        }
        return;
    }
    while (p.walk && static_cast<int>(p.leaves.size()) <= index &&
           static_cast<int>(p.leaves.size()) < p.count) {
        std::optional<Leaf> leaf = p.walk->next();
        if (!leaf) {
            p.walk.reset(); // the tree holds no more pages
            break;
        }
        p.leaves.push_back(*leaf);
        // Measured while kept: the leaf outlives any tree installed or repaired meanwhile.
        p.bounds.push_back(leaf_bounds(leaf->obj));
    }
    if (static_cast<int>(p.leaves.size()) >= p.count)
        p.walk.reset();
}

bool Document::pages_missing()
{
    count_pages();
    return pages_->declares_pages && pages_->count == 0;
}

int Document::page_count()
{
    count_pages();
    return pages_->count;
}

int Document::pages_measured()
{
    count_pages();
    const PageList &p = *pages_;
    // Once the tree is walked, the pages it did not hold are known too: they have no size.
    if (p.pdf && !p.walk)
        return p.count;
    return std::min(static_cast<int>(p.bounds.size()), p.count);
}

void Document::measure(int pages)
{
    const int from = pages_measured();
    if (pages > 0 && from < page_count())
        measure_to(std::min(from, INT_MAX - pages) + pages - 1);
}

std::optional<Rect> Document::page_bounds(int index)
{
    if (index < 0 || index >= page_count())
        return std::nullopt;
    measure_to(index);
    const PageList &p = *pages_;
    if (index >= static_cast<int>(p.bounds.size()))
        return std::nullopt;
    return p.bounds[static_cast<size_t>(index)];
}

void Document::check_page(int index)
{
    if (index < 0 || index >= page_count())
        throw Error("page index out of range");
    pdf_document *pdf = pdf_specifics(ctx(), doc_);
    if (!pdf)
        return;
    measure_to(index);
    PageList &p = *pages_;
    if (index >= static_cast<int>(p.leaves.size()))
        throw Error("the page tree does not hold this page");
    // MuPDF finds a page by the tree under the document's root, which must hold this one: the
    // tree is rebuilt from the leaves found so far when it does not (or when a repair of the
    // file read the file's own tree again).
    if (index >= p.installed) {
        pdf_obj *kids = rebuilt_kids(pdf, p.leaves);
        pdf_drop_obj(ctx(), p.kids);
        p.kids = kids;
        p.installed = static_cast<int>(p.leaves.size());
    }
    install_page_tree(pdf, p.kids, p.installed);
}

void Document::install_all_pages()
{
    if (!is_pdf() || page_count() == 0)
        return;
    measure_to(page_count() - 1);
    if (!pages_->leaves.empty())
        check_page(static_cast<int>(pages_->leaves.size()) - 1);
}

Recording Document::recording(int index, const Cancel *cancel)
{
    // A cancelled job gets nothing, not even a kept recording, and so never reaches the pool.
    check_not_cancelled(cancel);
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
        fz_var(list);
        fz_try(c)
        {
            run_page(c, doc, index, cookie, [&list](fz_context *c, fz_rect bounds) {
                list = fz_new_display_list(c, bounds);
                return fz_new_list_device(c, list);
            });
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

PageHits Document::search(int index, const std::string &utf8_needle, const Cancel *cancel)
{
    PageHits hits;
    if (utf8_needle.empty())
        return hits;
    check_page(index);
    check_not_cancelled(cancel);
    // The page's text is read once, with the cookie, so that a page whose content never ends
    // can be stopped; the search then runs over what was read. It is read without joining the
    // halves of a word hyphenated at a line's end, which MuPDF's own page search does: MuPDF
    // 1.21 keeps a reference to the font of every hyphen it takes out, so those fonts would
    // never be freed. The cost: such a word is not found whole.
    fz_stext_page *text = read_text(doc_, index, cookie_of(cancel));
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
    // Held exactly: a page can hold a million hits.
    hits.reserve(static_cast<size_t>(
                     std::count_if(marks.begin(), marks.begin() + found, [](int m) { return m; })) +
                     (found > 0 && !marks[0] ? 1 : 0),
                 static_cast<size_t>(found));
    for (int i = 0; i < found; ++i) {
        if (i == 0 || marks[static_cast<size_t>(i)])
            hits.add_hit();
        const fz_quad &q = quads[static_cast<size_t>(i)];
        hits.add_quad({{q.ul.x, q.ul.y}, {q.ur.x, q.ur.y}, {q.ll.x, q.ll.y}, {q.lr.x, q.lr.y}});
    }
    return hits;
}

} // namespace pdf

namespace pdf
{

std::shared_ptr<const PageText> Document::text(int index, const Cancel *cancel)
{
    for (auto it = texts_.begin(); it != texts_.end(); ++it) {
        if (it->first == index) {
            texts_.splice(texts_.begin(), texts_, it);
            return it->second;
        }
    }
    std::shared_ptr<const PageText> read = PageText::read(*this, index, cancel);
    texts_.emplace_front(index, read);
    size_t characters = 0;
    for (const auto &[page, text] : texts_)
        characters += text->characters();
    while (texts_.size() > 1 &&
           (texts_.size() > PAGE_TEXT_CACHE || characters > PAGE_TEXT_CHARACTERS)) {
        characters -= texts_.back().second->characters();
        texts_.pop_back();
    }
    return read;
}

bool Document::copy_allowed() const
{
    int allowed = 1;
    fz_document *doc = doc_;
    try {
        guarded([&](fz_context *c) { allowed = fz_has_permission(c, doc, FZ_PERMISSION_COPY); });
    } catch (const Error &) {
        return false;
    }
    return allowed != 0;
}

} // namespace pdf
