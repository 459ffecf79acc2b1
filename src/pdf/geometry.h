#pragma once

namespace pdf
{

// A rectangle in MuPDF's page space (points, y down).
struct Rect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float width() const { return x1 - x0; }
    float height() const { return y1 - y0; }
    bool operator==(const Rect &) const = default;
};

// A rectangle of device pixels, as a raster's bounding box.
struct IRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

// The pixel box MuPDF gives a page's raster under a uniform scale and a rotation in degrees.
IRect raster_box(const Rect &bounds, float scale, int rotation);

} // namespace pdf
