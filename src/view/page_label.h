#pragma once

#include "session/job.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QString>

#include <vector>

// One page of the column. Its pixels are drawn on demand by the canvas and may be released
// again when the page is far from the view.
class PageLabel : public QLabel
{
    Q_OBJECT
  public:
    explicit PageLabel(int page_index);

    const int page_index;

    // The page's size in logical pixels: the raster MuPDF would produce at the view's scale.
    void set_page_size(const QSize &size);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    struct Tile {
        QRect device;   // in device pixels from the page raster's top-left corner
        QRectF logical; // where it is drawn, in the label's coordinates
        QPixmap pixmap;
        qint64 bytes() const;
    };
    std::vector<Tile> tiles;
    // Areas asked for and not drawn yet, in device pixels as tiles are. Their drawing is
    // cancelled once the page no longer waits for them, the page's end included.
    struct Pending {
        QRect device;
        OwnedJob<QImage> job;
    };
    std::vector<Pending> pending;
    // Tiles drawn at an earlier zoom, shown scaled where the new ones have not arrived yet, and
    // the size the page had then.
    std::vector<Tile> stale;
    QSize stale_size;
    qint64 tile_bytes() const;
    QString failure; // why the page could not be drawn; empty when it can

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    QSize page_size_;
};
