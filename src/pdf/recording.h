#pragma once

#include "pdf/pixmap.h"
#include "protocol/geometry.h"

struct fz_display_list;

namespace pdf
{

class Cancel;

// A page's content as MuPDF recorded it. It no longer needs the document: any thread may draw
// it, as often as it likes, while the document is used by its own thread. Copies share it.
class Recording
{
  public:
    Recording() = default;
    // Takes over the caller's reference.
    explicit Recording(fz_display_list *adopted) : list_(adopted) {}
    Recording(const Recording &other);
    Recording &operator=(const Recording &other);
    Recording(Recording &&other) noexcept;
    Recording &operator=(Recording &&other) noexcept;
    ~Recording();

    bool null() const { return list_ == nullptr; }
    fz_display_list *raw() const { return list_; }

    // Draws the part of the page inside box (device pixels under scale and clockwise rotation)
    // into memory the caller owns, as B, G, R and an opaque A, rows of box width × 4 bytes;
    // outside the page stays white. Throws when cancelled, so that half a drawing is never
    // taken for the page.
    void draw_bgra(float scale, int rotation, const IRect &box, unsigned char *samples, int stride,
                   const Cancel *cancel = nullptr) const;
    // The pixel box of the whole page under scale and rotation: what render draws.
    IRect box(float scale, int rotation) const;
    // The whole page as RGB without alpha on white. A raster of more than
    // Document::MAX_RENDER_PIXELS is refused before anything is allocated.
    Pixmap render(float scale, int rotation, const Cancel *cancel = nullptr) const;

  private:
    fz_display_list *list_ = nullptr;
};

} // namespace pdf
