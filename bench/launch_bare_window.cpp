// The floor of bench_launch: the least a Qt window showing page 1 of a PDF can cost. Opens the
// file with MuPDF, counts its pages, draws page 1 at the view's scale for 100 % and shows it in
// a label in a scroll area, in a window of the real window's size. Nothing else: no page sizes
// read, no thumbnails, no controls.
//   launch_bare_window FILE.pdf [--with-text]
// With --with-text a line of Korean text stands above the page and another below it: what the
// first text of a window costs (the fonts' configuration, a CJK face, shaping), with nothing
// else added.

#include <mupdf/fitz.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>
#include <memory>

namespace
{

// The real window's scale at 100 %.
constexpr float SCALE = 1.35f;

// Page 1 drawn by MuPDF straight into the image's memory, white where the page leaves it.
QImage draw_page_one(const char *path, int *page_count)
{
    fz_context *ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!ctx)
        return {};
    fz_register_document_handlers(ctx);
    QImage image;
    fz_document *doc = nullptr;
    fz_page *page = nullptr;
    fz_pixmap *pixmap = nullptr;
    fz_device *device = nullptr;
    fz_var(doc);
    fz_var(page);
    fz_var(pixmap);
    fz_var(device);
    fz_try(ctx)
    {
        doc = fz_open_document(ctx, path);
        *page_count = fz_count_pages(ctx, doc);
        page = fz_load_page(ctx, doc, 0);
        const fz_matrix ctm = fz_scale(SCALE, SCALE);
        const fz_irect box = fz_round_rect(fz_transform_rect(fz_bound_page(ctx, page), ctm));
        image = QImage(box.x1 - box.x0, box.y1 - box.y0, QImage::Format_RGB32);
        image.fill(Qt::white);
        // Format_RGB32 is B, G, R, 255 in memory: MuPDF's BGR with alpha over opaque white.
        pixmap =
            fz_new_pixmap_with_data(ctx, fz_device_bgr(ctx), image.width(), image.height(), nullptr,
                                    1, static_cast<int>(image.bytesPerLine()), image.bits());
        device = fz_new_draw_device(ctx, fz_translate(-box.x0, -box.y0), pixmap);
        fz_run_page(ctx, page, device, ctm, nullptr);
        fz_close_device(ctx, device);
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, device);
        fz_drop_pixmap(ctx, pixmap);
        fz_drop_page(ctx, page);
        fz_drop_document(ctx, doc);
    }
    fz_catch(ctx)
    {
        std::fprintf(stderr, "%s\n", fz_caught_message(ctx));
        image = QImage();
    }
    fz_drop_context(ctx);
    return image;
}

} // namespace

int main(int argc, char *argv[])
{
    const bool with_text = argc == 3 && std::strcmp(argv[2], "--with-text") == 0;
    if (argc != 2 && !with_text) {
        std::fprintf(stderr, "usage: %s FILE.pdf [--with-text]\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    int pages = 0;
    const QImage page = draw_page_one(QFile::encodeName(app.arguments().at(1)).constData(), &pages);
    if (page.isNull())
        return 1;

    auto *scroll = new QScrollArea;
    auto *label = new QLabel;
    label->setPixmap(QPixmap::fromImage(page));
    scroll->setWidget(label);
    // Without text the scroll area is the window.
    QWidget *window = scroll;
    if (with_text) {
        window = new QWidget;
        auto *column = new QVBoxLayout(window);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new QLabel(QStringLiteral("PDF 문서를 빠르게 열고 확인합니다.")));
        column->addWidget(scroll, 1);
        column->addWidget(new QLabel(QStringLiteral("준비됨")));
    }
    const std::unique_ptr<QWidget> owner(window); // and its children with it
    window->setWindowTitle(QStringLiteral("%1 pages").arg(pages));
    window->resize(1280, 760);
    window->show();
    return QApplication::exec();
}
