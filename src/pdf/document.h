#pragma once

#include "pdf/pixmap.h"
#include "pdf/recording.h"
#include "protocol/error.h"
#include "protocol/geometry.h"
#include "protocol/page_values.h"

#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct fz_document;
struct pdf_obj;

namespace pdf
{

class PageText;

// Maps each raw byte of utf8 to the character PDFDocEncoding gives that byte, so that MuPDF's
// conversion of a password to PDFDocEncoding yields exactly those bytes again. Bytes that
// PDFDocEncoding leaves undefined cannot be passed this way and are left out.
std::string raw_bytes_as_pdfdoc(const std::string &utf8);

// An open document. Move-only; closing is destruction. One thread owns it, from opening to
// closing: MuPDF's document and the page sizes and recordings kept here are unguarded, so every
// method that reads the document may change them and is not const. What it hands out (sizes,
// recordings, hits) is plain data any thread may use.
class Document
{
  public:
    // path is in the file system's encoding.
    static Document open(const std::string &path);
    static Document open_memory(const unsigned char *data, size_t size);
    // Reads the file behind a descriptor, which it takes over; magic is the file's name or type,
    // from which MuPDF chooses how to read it. Given a version, every read first checks that the
    // file still is that version and fails otherwise: a file rewritten under the document is
    // never read as if it were the one opened.
    static Document open_descriptor(int fd, const std::string &magic,
                                    std::optional<FileVersion> version = std::nullopt);
    // Whether MuPDF had to repair the file to read it.
    bool was_repaired() const;

    Document(Document &&) noexcept;
    Document &operator=(Document &&) noexcept;
    ~Document();

    bool needs_password() const;
    // MuPDF's result: 0 refused, 1 no password needed, 2 user password, 4 owner password.
    int authenticate(const std::string &utf8);
    // Tries the text as typed, then its raw UTF-8 bytes, which other writers store for the
    // older encryption schemes. True when either opens the document.
    bool authenticate_any(const std::string &utf8);

    bool is_pdf() const;

    // The pages the file declares, when it has room for them; otherwise (a count that is zero,
    // negative, unreadable, or more than the file's bytes could hold) the pages its tree holds.
    // Only the first page is read to know it: the others' sizes are read as they are asked for.
    // A declared page the tree turns out not to hold has no bounds and cannot be loaded.
    int page_count();
    // The file says it has pages (or its count cannot be read), yet none can be found: a page
    // tree that only loops, or one too broken to read.
    bool pages_missing();
    // Unscaled, unrotated page bounds in points; none when the page cannot be read, or when its
    // size is not finite or has a side longer than MAX_PAGE_SIDE. Reads the sizes of the pages
    // before it first, if they are not read yet: pages are found in order.
    std::optional<Rect> page_bounds(int index);
    // The pages from the first whose sizes are read; page_count() once all are.
    int pages_measured();
    // Reads the sizes of up to the next pages pages.
    void measure(int pages);
    // A page takes at least this many bytes of a file: a declared count beyond the file's size
    // divided by it cannot be true.
    static constexpr long long MIN_PAGE_BYTES = 32;
    static constexpr float MAX_PAGE_SIDE = pdf::MAX_PAGE_SIDE;

    static constexpr long long MAX_RENDER_PIXELS = pdf::MAX_RENDER_PIXELS;

    // The page's content, recorded once for every thread to draw (the only way a page is drawn):
    // kept while it is among the pages recorded last, for the tiles and zoom steps that draw it
    // again. Throws Cancelled when cancel stops it, or has already.
    Recording recording(int index, const Cancel *cancel = nullptr);

    // Every occurrence of needle on a page, each with the quads MuPDF highlights for it.
    PageHits search(int index, const std::string &utf8_needle, const Cancel *cancel = nullptr);

    // The page's structured text, kept while it is among the pages whose text was used last.
    // Throws Cancelled when cancel stops it.
    std::shared_ptr<const PageText> text(int index, const Cancel *cancel = nullptr);
    // Whether the file's permissions let its text be copied.
    bool copy_allowed() const;

    // Throws unless page index is in range and a page the tree holds; then MuPDF's lookup by
    // index finds it. Called before MuPDF loads a page by its index.
    void check_page(int index);
    // Reads every page's size and installs every page the tree holds for MuPDF's lookups, which
    // find the page a link leads to only among the pages installed.
    void install_all_pages();

    fz_document *raw() const { return doc_; }

    // Documents open now in the process, so that long sessions can show none is left behind.
    static int open_count();

  private:
    explicit Document(fz_document *doc);
    void count_pages();
    // Reads the sizes of the pages up to index, if not read yet.
    void measure_to(int index);

    fz_document *doc_ = nullptr;
    struct PageList;
    std::unique_ptr<PageList> pages_;
    std::list<std::pair<int, Recording>> lists_;
    std::list<std::pair<int, std::shared_ptr<const PageText>>> texts_;
};

} // namespace pdf
