#include "exercise.h"

#include "pdf/document.h"
#include "pdf/links.h"
#include "pdf/new_pdf.h"
#include "pdf/page_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

namespace fuzz
{

namespace
{

// Only the first pages are drawn, searched and copied: each input costs about the same, so a
// slow input means slow code, not a long document.
constexpr int PAGES_DRAWN = 3;
// Pages whose bounds are read; a small input cannot hold many more page objects than this.
constexpr int PAGES_MEASURED = 20000;
constexpr float CANVAS_SCALE = 1.35f;
constexpr int VIEW_WIDTH = 1024;
constexpr int VIEW_HEIGHT = 768;

struct View {
    float zoom;
    int rotation;
};
constexpr View VIEWS[] = {{1.0f, 0}, {5.0f, 90}};

void check(bool ok, const char *what)
{
    if (ok)
        return;
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

// Drawn the way the view draws a page: recorded on the document's thread, then tiles drawn from
// the recording on a drawing thread with its own context.
void draw(pdf::Document &doc, int index, const pdf::Rect &bounds)
{
    pdf::Recording recording;
    try {
        recording = doc.recording(index);
    } catch (const pdf::Error &) {
        return;
    }
    std::thread([&] {
        for (const View &view : VIEWS) {
            const float scale = CANVAS_SCALE * view.zoom;
            const pdf::IRect box = pdf::raster_box(bounds, scale, view.rotation);
            // The tile the canvas would draw for a view at the page's top-left corner.
            const pdf::IRect tile{box.x0, box.y0, box.x0 + std::min(box.width(), VIEW_WIDTH),
                                  box.y0 + std::min(box.height(), VIEW_HEIGHT)};
            std::vector<unsigned char> pixels(static_cast<size_t>(tile.width()) *
                                              static_cast<size_t>(tile.height()) * 4);
            try {
                recording.draw_bgra(scale, view.rotation, tile, pixels.data(), tile.width() * 4);
            } catch (const pdf::Error &) {
                continue;
            }
            // Every pixel is opaque, whatever the page holds: the view shows them as they are.
            for (size_t i = 3; i < pixels.size(); i += 4)
                check(pixels[i] == 255, "drawn area not opaque");
        }
    }).join();
}

void read_links(pdf::Document &doc, int index, int count)
{
    try {
        for (const pdf::Link &link : pdf::read_links(doc, index)) {
            const pdf::Rect &r = link.rect;
            check(std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) &&
                      std::isfinite(r.y1) && r.x1 > r.x0 && r.y1 > r.y0,
                  "link rectangle empty or not finite");
            check(link.target_page >= -1 && link.target_page < count,
                  "link target outside the document");
            check(link.target_page < 0 || link.internal(), "address with a target page");
            check((!link.target_x || std::isfinite(*link.target_x)) &&
                      (!link.target_y || std::isfinite(*link.target_y)),
                  "link target point not finite");
        }
    } catch (const pdf::Error &) {
    }
}

// Makes the page's structured text and selects in it as a drag over the page would: whole, by
// word and by line, from a point off the page.
void select_text(pdf::Document &doc, int index, const pdf::Rect &bounds)
{
    try {
        const std::shared_ptr<const pdf::PageText> text = doc.text(index);
        const pdf::TextLines lines = text->lines();
        lines.over_text({bounds.x0, bounds.y0});
        const pdf::Point middle{(bounds.x0 + bounds.x1) / 2, (bounds.y0 + bounds.y1) / 2};
        const std::string whole = text->copy(text->start(), text->end());
        check(lines.empty() || !text->empty(), "lines without characters");
        check(!text->empty() || whole.empty(), "text copied from a page without characters");
        text->highlight(text->start(), middle);
        for (const pdf::SnapTo to : {pdf::SnapTo::words, pdf::SnapTo::lines}) {
            pdf::Point a = middle, b = {bounds.x1 + 10, bounds.y1 + 10};
            text->snap(a, b, to);
            text->copy(a, b);
        }
    } catch (const pdf::Error &) {
    }
}

} // namespace

void exercise(const unsigned char *data, size_t size)
{
    std::optional<pdf::Document> opened;
    try {
        opened.emplace(pdf::Document::open_memory(data, size));
        if (opened->needs_password())
            return;
    } catch (const pdf::Error &) {
        return;
    }
    pdf::Document &doc = *opened;

    const int count = doc.page_count();
    check(count >= 0, "negative page count");
    const int measured = std::min(count, PAGES_MEASURED);
    for (int i = 0; i < measured; ++i) {
        const std::optional<pdf::Rect> bounds = doc.page_bounds(i);
        if (!bounds)
            continue;
        for (const View &view : VIEWS) {
            const pdf::IRect box =
                pdf::raster_box(*bounds, CANVAS_SCALE * view.zoom, view.rotation);
            check(box.x1 >= box.x0 && box.y1 >= box.y0, "inverted raster box");
        }
    }

    const int drawn = std::min(count, PAGES_DRAWN);
    for (int i = 0; i < drawn; ++i) {
        if (const std::optional<pdf::Rect> bounds = doc.page_bounds(i))
            draw(doc, i, *bounds);
        try {
            doc.search(i, "Page");
        } catch (const pdf::Error &) {
        }
        read_links(doc, i, count);
        if (const std::optional<pdf::Rect> bounds = doc.page_bounds(i))
            select_text(doc, i, *bounds);
    }

    if (!doc.is_pdf())
        return;
    try {
        pdf::NewPdf copy;
        for (int i = 0; i < drawn; ++i) {
            try {
                copy.copy_page(doc, i);
            } catch (const pdf::Error &) {
            }
        }
        copy.save_to_memory();
    } catch (const pdf::Error &) {
    }
}

} // namespace fuzz
