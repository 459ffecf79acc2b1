#pragma once

#include "session/job.h"

#include <QFrame>
#include <QImage>
#include <QPixmap>

#include <optional>

class PdfCanvas;

// A frame over the view that shows where a link leads: a strip of the target page from the
// target point down, about half the view wide, at the view's zoom and turn. It is drawn on the
// pool and shown once drawn; it never takes the focus or the pointer.
class LinkPreview : public QFrame
{
    Q_OBJECT
  public:
    explicit LinkPreview(PdfCanvas *canvas);

    // Shows the target beside an area of the viewport (the link), below it where there is
    // room, else above. A coordinate not given stands for the page's left or top edge.
    void show_target(const QRectF &beside, int page, std::optional<float> x,
                     std::optional<float> y);
    // Hides it, and stops drawing it.
    void dismiss();
    // Whether a target is being drawn for it.
    bool drawing() const { return drawing_; }

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    void take(const Job<QImage> &job, QPoint at, qreal dpr);

    PdfCanvas *canvas_;
    std::optional<Job<QImage>> job_;
    bool drawing_ = false;
    QPixmap pixmap_;
};
