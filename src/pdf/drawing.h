#pragma once

// Drawing steps of recordings, and the cancel they share with the document; inside src/pdf only.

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

} // namespace pdf
