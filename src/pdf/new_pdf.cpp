/*
 * Builds a PDF in memory from pages of other documents and writes it to a path, a descriptor or a
 * byte vector. copy_page grafts pages one at a time, reusing a graft map for as long as the source
 * stays the same. The three ways of saving share write_options, so they differ only in where the
 * bytes go. MuPDF calls that can throw run inside guarded, and objects that outlive an inner
 * fz_try are marked with fz_var.
 */
#include "pdf/new_pdf.h"

#include "pdf/context.h"
#include "pdf/document.h"

#include <mupdf/pdf.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace pdf
{

namespace
{

pdf_write_options write_options()
{
    pdf_write_options opts = pdf_default_write_options;
    // Level 4 also merges duplicate objects and streams, such as those left when copying goes from
    // one source to another and back, each switch starting a new graft map.
    opts.do_garbage = 4;
    opts.do_compress = 1;
    opts.do_encrypt = PDF_ENCRYPT_NONE;
    return opts;
}

// An fz_output over a file descriptor. The callbacks run inside MuPDF's own try frames.
void fd_write(fz_context *c, void *state, const void *data, size_t n)
{
    const int fd = *static_cast<const int *>(state);
    const char *p = static_cast<const char *>(data);
    // write may take fewer bytes than asked: of 100, if 60 are taken, the loop goes on with the
    // other 40. An interrupted call wrote nothing, so the same bytes are tried again.
    while (n > 0) {
        const ssize_t written = ::write(fd, p, n);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            fz_throw(c, FZ_ERROR_GENERIC, "%s", std::strerror(errno));
        }
        p += written;
        n -= static_cast<size_t>(written);
    }
}

// Seeking by zero reports the position without moving it; a descriptor that cannot seek, such as a
// pipe, throws here.
int64_t fd_tell(fz_context *c, void *state)
{
    const off_t pos = ::lseek(*static_cast<const int *>(state), 0, SEEK_CUR);
    if (pos < 0)
        fz_throw(c, FZ_ERROR_GENERIC, "%s", std::strerror(errno));
    return pos;
}

void fd_seek(fz_context *c, void *state, int64_t offset, int whence)
{
    if (::lseek(*static_cast<const int *>(state), offset, whence) < 0)
        fz_throw(c, FZ_ERROR_GENERIC, "%s", std::strerror(errno));
}

} // namespace

NewPdf::NewPdf()
{
    guarded([&](fz_context *c) { doc_ = pdf_create_document(c); });
}

NewPdf::~NewPdf()
{
    // map_ is still null when no page was copied; MuPDF's drop functions accept that.
    pdf_drop_graft_map(ctx(), map_);
    pdf_drop_document(ctx(), doc_);
}

void NewPdf::copy_page(Document &source, int index)
{
    pdf_document *src = pdf_specifics(ctx(), source.raw());
    if (!src)
        throw Error("not a PDF document");
    source.check_page(index);
    // map_ belongs to source_ alone, since it maps that file's object numbers to their copies
    // here. It is cleared before source_ changes, so an old map is never used with a new source.
    if (source_ != &source) {
        // A graft map shares resources between pages copied from the same source.
        pdf_drop_graft_map(ctx(), map_);
        map_ = nullptr;
        source_ = &source;
    }
    pdf_document *dst = doc_;
    guarded([&](fz_context *c) {
        // Made inside guarded because it can throw; map_ then stays null and the next call tries
        // again.
        if (!map_)
            map_ = pdf_new_graft_map(c, dst);
        // -1 puts the page after the last one.
        pdf_graft_mapped_page(c, map_, -1, src, index);
    });
}

int NewPdf::page_count() const
{
    int n = 0;
    pdf_document *d = doc_;
    guarded([&](fz_context *c) { n = pdf_count_pages(c, d); });
    return n;
}

void NewPdf::save(const std::string &path) const
{
    pdf_write_options opts = write_options();
    pdf_document *d = doc_;
    const char *name = path.c_str();
    guarded([&](fz_context *c) { pdf_save_document(c, d, name, &opts); });
}

void NewPdf::save_to_fd(int fd) const
{
    pdf_write_options opts = write_options();
    pdf_document *d = doc_;
    // The output keeps a pointer to target, which therefore has to outlive it. No close or drop
    // callback is given, so the descriptor stays open.
    int target = fd;
    guarded([&](fz_context *c) {
        fz_output *out = nullptr;
        fz_var(out);
        fz_try(c)
        {
            out = fz_new_output(c, 64 * 1024, &target, fd_write, nullptr, nullptr);
            out->seek = fd_seek;
            out->tell = fd_tell;
            pdf_write_document(c, d, out, &opts);
            // Closing flushes what is still buffered and can throw, so it belongs in the try;
            // dropping alone would not write the rest.
            fz_close_output(c, out);
        }
        fz_always(c)
        {
            fz_drop_output(c, out);
        }
        fz_catch(c)
        {
            fz_rethrow(c);
        }
    });
}

std::vector<unsigned char> NewPdf::save_to_memory() const
{
    pdf_write_options opts = write_options();
    pdf_document *d = doc_;
    fz_buffer *buf = nullptr;
    fz_output *out = nullptr;
    std::vector<unsigned char> bytes;
    guarded([&](fz_context *c) {
        fz_var(buf);
        fz_var(out);
        fz_try(c)
        {
            buf = fz_new_buffer(c, 4096);
            out = fz_new_output_with_buffer(c, buf);
            pdf_write_document(c, d, out, &opts);
            fz_close_output(c, out);
        }
        fz_always(c)
        {
            fz_drop_output(c, out);
        }
        fz_catch(c)
        {
            // Only a failure drops buf here; on success it is still needed below.
            fz_drop_buffer(c, buf);
            fz_rethrow(c);
        }
    });
    unsigned char *data = nullptr;
    size_t len = fz_buffer_storage(ctx(), buf, &data);
    // The storage belongs to buf, so the bytes are copied before it is dropped.
    bytes.assign(data, data + len);
    fz_drop_buffer(ctx(), buf);
    return bytes;
}

} // namespace pdf
