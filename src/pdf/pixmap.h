#pragma once

#include "protocol/geometry.h"

#include <memory>
#include <string>
#include <vector>

struct fz_pixmap;

namespace pdf
{

// An owned MuPDF raster. Move-only.
class Pixmap
{
  public:
    Pixmap() = default;
    explicit Pixmap(fz_pixmap *raw);

    bool null() const { return !pix_; }
    int width() const;
    int height() const;
    int stride() const;
    int components() const; // samples per pixel, alpha included
    bool alpha() const;
    const unsigned char *samples() const;

    // The raster encoded as PNG, for callers that write the file themselves.
    std::vector<unsigned char> png() const;

  private:
    struct Drop {
        void operator()(fz_pixmap *p) const;
    };
    std::unique_ptr<fz_pixmap, Drop> pix_;
};

} // namespace pdf
