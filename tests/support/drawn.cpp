/*
 * Records a page on the calling thread, draws the recording on a short-lived second thread, and
 * turns rasters into Qt pixmaps. The caller waits for the drawing to end, which is why the lambdas
 * can refer to its locals.
 */
#include "support/drawn.h"

#include "pdf/recording.h"
#include "protocol/error.h"

#include <exception>
#include <optional>
#include <thread>

namespace
{

// Runs draw on another thread and hands back what it returned or threw.
template <class F> auto on_another_thread(F draw)
{
    // An optional, so that the result type needs no default constructor.
    std::optional<decltype(draw())> result;
    std::exception_ptr failure;
    std::thread([&] {
        try {
            result.emplace(draw());
        } catch (...) {
            // An exception leaving a thread's function would end the program, so it is carried
            // over and thrown again after the join.
            failure = std::current_exception();
        }
    }).join();
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*result);
}

} // namespace

pdf::Pixmap drawn_page(pdf::Document &doc, int index, float scale, int rotation)
{
    const pdf::Recording recording = doc.recording(index);
    return on_another_thread([&] { return recording.render(scale, rotation); });
}

QImage drawn_area(pdf::Document &doc, int index, float scale, int rotation, const pdf::IRect &box)
{
    const pdf::Recording recording = doc.recording(index);
    return on_another_thread([&] {
        QImage image(box.width(), box.height(), QImage::Format_RGB32);
        if (image.isNull())
            throw pdf::Error("not enough memory for the area");
        recording.draw_bgra(scale, rotation, box, image.bits(),
                            static_cast<int>(image.bytesPerLine()));
        return image;
    });
}

QPixmap pixmap_to_qpixmap(const pdf::Pixmap &raster)
{
    if (raster.null() || raster.width() <= 0 || raster.height() <= 0)
        return {};
    const QImage::Format format = raster.alpha() ? QImage::Format_RGBA8888 : QImage::Format_RGB888;
    // The image only borrows the raster's samples; the conversion to another format allocates new
    // pixels, so the pixmap does not depend on the raster's lifetime.
    const QImage view(raster.samples(), raster.width(), raster.height(), raster.stride(), format);
    return QPixmap::fromImage(view.convertToFormat(
        raster.alpha() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32));
}
