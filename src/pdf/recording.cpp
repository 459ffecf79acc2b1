/*
 * Replays a recorded page into pixels. draw_bgra fills the caller's memory with one part of the
 * page, while render allocates a raster for the whole of it, sized by box. Both build the same
 * matrix, refuse an area over the pixel limit before MuPDF allocates anything, and draw through
 * draw_onto. Both also look at the cancel flag before and after the drawing.
 */
#include "pdf/recording.h"

#include "pdf/context.h"
#include "pdf/document.h"
#include "pdf/drawing.h"
#include "pdf/threads.h"

#include <string>
#include <utility>

namespace pdf
{

fz_matrix view_matrix(float scale, int rotation)
{
    return fz_pre_rotate(fz_scale(scale, scale), static_cast<float>(rotation));
}

// The sides come as long long so that the product is not taken in int: 65536 × 65536 is already
// past what an int holds. An area exactly at the limit passes.
void refuse_huge(long long width, long long height)
{
    if (width * height > Document::MAX_RENDER_PIXELS)
        throw Error("페이지가 너무 커서 그릴 수 없습니다 (" + std::to_string(width) + " × " +
                    std::to_string(height) + " 픽셀)");
}

// Clearing comes first, so an empty box still leaves a white raster. The device is closed inside
// the try because closing finishes the drawing and can itself fail; dropping it happens either
// way.
void draw_onto(fz_context *c, fz_pixmap *pix, fz_display_list *list, fz_matrix ctm, fz_irect box,
               fz_cookie *cookie)
{
    fz_clear_pixmap_with_value(c, pix, 0xff);
    if (fz_is_empty_irect(box))
        return;
    fz_device *dev = fz_new_draw_device(c, fz_identity, pix);
    fz_try(c)
    {
        fz_run_display_list(c, list, dev, ctm, fz_rect_from_irect(box), cookie);
        fz_close_device(c, dev);
    }
    fz_always(c)
    {
        fz_drop_device(c, dev);
    }
    fz_catch(c)
    {
        fz_rethrow(c);
    }
}

void check_not_cancelled(const Cancel *cancel)
{
    if (cancel && cancel->aborted())
        throw Cancelled();
}

Recording::Recording(const Recording &other) : list_(other.list_)
{
    if (list_)
        fz_keep_display_list(ctx(), list_);
}

// The copy takes its own reference before the old one is given up; after the swap, the old list is
// dropped with copy.
Recording &Recording::operator=(const Recording &other)
{
    if (this != &other) {
        Recording copy(other);
        std::swap(list_, copy.list_);
    }
    return *this;
}

Recording::Recording(Recording &&other) noexcept : list_(std::exchange(other.list_, nullptr)) {}

// The old list is not dropped here: it goes to other and lives until that is destroyed or assigned
// again.
Recording &Recording::operator=(Recording &&other) noexcept
{
    if (this != &other)
        std::swap(list_, other.list_);
    return *this;
}

Recording::~Recording()
{
    if (list_)
        fz_drop_display_list(ctx(), list_);
}

void Recording::draw_bgra(float scale, int rotation, const IRect &box, unsigned char *samples,
                          int stride, const Cancel *cancel) const
{
    if (box.empty())
        return;
    // MuPDF is given no stride below and takes the rows as packed, so a box 100 pixels wide needs
    // exactly 400 bytes a row.
    if (stride != box.width() * 4)
        throw Error("draw_bgra: rows must be four bytes a pixel without padding");
    refuse_huge(box.width(), box.height());
    check_not_cancelled(cancel);
    const fz_matrix ctm = view_matrix(scale, rotation);
    const fz_irect area = fz_make_irect(box.x0, box.y0, box.x1, box.y1);
    fz_display_list *list = list_;
    fz_cookie *cookie = cookie_of(cancel);
    guarded([&](fz_context *c) {
        // The raster only borrows the caller's memory; dropping it leaves the pixels there.
        fz_pixmap *pix =
            fz_new_pixmap_with_bbox_and_data(c, fz_device_bgr(c), area, nullptr, 1, samples);
        fz_try(c)
        {
            draw_onto(c, pix, list, ctm, area, cookie);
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
    check_not_cancelled(cancel);
}

IRect Recording::box(float scale, int rotation) const
{
    const fz_matrix ctm = view_matrix(scale, rotation);
    fz_display_list *list = list_;
    fz_irect box = fz_empty_irect;
    guarded([&](fz_context *c) {
        box = fz_round_rect(fz_transform_rect(fz_bound_display_list(c, list), ctm));
    });
    // An empty result may have its edges inverted. Collapsing it onto its first corner gives width
    // and height 0, never negative: edges 10 and 5 become 10 and 10.
    if (fz_is_empty_irect(box))
        box = fz_make_irect(box.x0, box.y0, box.x0, box.y0);
    return {box.x0, box.y0, box.x1, box.y1};
}

Pixmap Recording::render(float scale, int rotation, const Cancel *cancel) const
{
    check_not_cancelled(cancel);
    const fz_matrix ctm = view_matrix(scale, rotation);
    fz_display_list *list = list_;
    const IRect whole = this->box(scale, rotation);
    const fz_irect box = fz_make_irect(whole.x0, whole.y0, whole.x1, whole.y1);
    refuse_huge(static_cast<long long>(box.x1) - box.x0, static_cast<long long>(box.y1) - box.y0);
    fz_cookie *cookie = cookie_of(cancel);
    fz_pixmap *pix = nullptr;
    guarded([&](fz_context *c) {
        // pix changes inside the try and is read in the catch, which is reached by a long jump;
        // without this the catch could see the old null and leak the raster.
        fz_var(pix);
        fz_try(c)
        {
            pix = fz_new_pixmap_with_bbox(c, fz_device_rgb(c), box, nullptr, 0);
            draw_onto(c, pix, list, ctm, box, cookie);
        }
        fz_catch(c)
        {
            fz_drop_pixmap(c, pix);
            fz_rethrow(c);
        }
    });
    // Owned before the last check, so that a cancelled drawing frees its raster as the exception
    // leaves.
    Pixmap result(pix);
    check_not_cancelled(cancel);
    return result;
}

} // namespace pdf
