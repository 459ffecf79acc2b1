/*
 * Wraps a MuPDF raster so that its reference is dropped with the owner. Without a raster the
 * measures answer 0, false or null, and png throws instead.
 */
#include "pdf/pixmap.h"

#include "pdf/context.h"

namespace pdf
{

Pixmap::Pixmap(fz_pixmap *raw) : pix_(raw) {}

void Pixmap::Drop::operator()(fz_pixmap *p) const
{
    fz_drop_pixmap(ctx(), p);
}

int Pixmap::width() const
{
    return pix_ ? pix_->w : 0;
}
int Pixmap::height() const
{
    return pix_ ? pix_->h : 0;
}
int Pixmap::stride() const
{
    return pix_ ? static_cast<int>(pix_->stride) : 0;
}
int Pixmap::components() const
{
    return pix_ ? pix_->n : 0;
}
bool Pixmap::alpha() const
{
    return pix_ && pix_->alpha;
}
const unsigned char *Pixmap::samples() const
{
    return pix_ ? pix_->samples : nullptr;
}

std::vector<unsigned char> Pixmap::png() const
{
    if (!pix_)
        throw Error("empty raster");
    fz_pixmap *p = pix_.get();
    fz_buffer *buf = nullptr;
    guarded([&](fz_context *c) {
        buf = fz_new_buffer_from_pixmap_as_png(c, p, fz_default_color_params);
    });
    unsigned char *data = nullptr;
    const size_t len = fz_buffer_storage(ctx(), buf, &data);
    std::vector<unsigned char> bytes;
    // The vector's allocation can throw, and buf is a plain reference that no destructor gives
    // back, so both ways out have to drop it.
    try {
        bytes.assign(data, data + len);
    } catch (...) {
        fz_drop_buffer(ctx(), buf);
        throw;
    }
    fz_drop_buffer(ctx(), buf);
    return bytes;
}

} // namespace pdf
