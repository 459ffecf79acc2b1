#pragma once

#include <optional>
#include <span>
#include <vector>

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

struct Point {
    float x = 0, y = 0;
    bool operator==(const Point &) const = default;
};

// A piece of text as MuPDF boxes it: its corners upper left, upper right, lower left and lower
// right, which a turned line of text turns with it.
struct Quad {
    Point ul, ur, ll, lr;
    Rect bounds() const;
    bool operator==(const Quad &) const = default;
};

// An affine map as MuPDF writes one: x' = a x + c y + e, y' = b x + d y + f.
struct Matrix {
    float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

// The pixel box MuPDF gives a page's raster under a uniform scale and a rotation in degrees.
IRect raster_box(const Rect &bounds, float scale, int rotation);

// Where MuPDF draws each point of a page in its raster under scale and rotation, the raster's
// top-left pixel being the origin: the one map between page space and a page's pixels.
Matrix page_to_raster(const Rect &bounds, float scale, int rotation);

// The occurrences of a text on a page, in the order MuPDF finds them. An occurrence is one or
// more quads: one a piece, when it wraps a line.
class PageHits
{
  public:
    void reserve(size_t hits, size_t quads)
    {
        starts_.reserve(hits);
        quads_.reserve(quads);
    }
    void add_hit() { starts_.push_back(static_cast<int>(quads_.size())); }
    // Adds a piece to the last hit.
    void add_quad(const Quad &quad) { quads_.push_back(quad); }

    // Hits, not quads.
    size_t size() const { return starts_.size(); }
    bool empty() const { return starts_.empty(); }
    std::span<const Quad> hit(size_t index) const;
    // The rectangle that holds all of a hit's quads.
    Rect bounds(size_t index) const;

    // The pieces in order, and the index of each hit's first piece: how the hits travel.
    const std::vector<Quad> &quads() const { return quads_; }
    const std::vector<int> &starts() const { return starts_; }
    // Hits from their pieces; none when the starts do not each begin a hit of at least one
    // piece, in order.
    static std::optional<PageHits> from(std::vector<Quad> quads, std::vector<int> starts);

  private:
    std::vector<Quad> quads_;
    std::vector<int> starts_; // the index of each hit's first quad
};

} // namespace pdf
