#include "support/drawn.h"

#include "pdf/error.h"
#include "pdf/recording.h"

#include <exception>
#include <optional>
#include <thread>

namespace
{

// Runs draw on another thread and hands back what it returned or threw.
template <class F> auto on_another_thread(F draw)
{
    std::optional<decltype(draw())> result;
    std::exception_ptr failure;
    std::thread([&] {
        try {
            result.emplace(draw());
        } catch (...) {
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
