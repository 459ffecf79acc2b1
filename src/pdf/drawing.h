#pragma once

// Drawing steps of recordings, running a page to a device, and the cancel they share with the
// document; inside src/pdf only.

#include <mupdf/fitz.h>

namespace pdf
{

class Cancel;

fz_matrix view_matrix(float scale, int rotation);

// Throws before a raster of more than Document::MAX_RENDER_PIXELS is allocated.
void refuse_huge(long long width, long long height);

// Clears a raster to opaque white and draws the part box of the recorded page onto it. Runs
// inside the caller's fz_try.
void draw_onto(fz_context *c, fz_pixmap *pix, fz_display_list *list, fz_matrix ctm, fz_irect box,
               fz_cookie *cookie);

// Throws when the work was cancelled: what it made is incomplete.
void check_not_cancelled(const Cancel *cancel);

// The cookie MuPDF is given for cancel, or none.
fz_cookie *cookie_of(const Cancel *cancel);

// Loads a page and runs its content, with the cookie, through the device make_device(c, page
// bounds) returns, which it closes and drops. Runs inside the caller's fz_try: make_device must
// keep what it makes in variables the caller marks with fz_var, and let go of it on failure.
template <class MakeDevice>
void run_page(fz_context *c, fz_document *doc, int index, fz_cookie *cookie, MakeDevice make_device)
{
    fz_page *page = nullptr;
    fz_device *dev = nullptr;
    fz_var(page);
    fz_var(dev);
    fz_try(c)
    {
        page = fz_load_page(c, doc, index);
        dev = make_device(c, fz_bound_page(c, page));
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
        fz_rethrow(c);
    }
}

// The page's structured text, as search and selection read it, run with the cookie; the
// caller drops it. Throws as guarded does.
fz_stext_page *read_text(fz_document *doc, int index, fz_cookie *cookie);

} // namespace pdf
