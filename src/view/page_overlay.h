#pragma once

#include <QColor>

class PageGeometry;
class QPainter;
class QRect;

// The colours of what is painted over the pages; the theme gives them to the canvas.
struct OverlayPalette {
    QColor search_hit;
    QColor current_hit;
    QColor selection;
};

// Something painted over a page's pixels, never into them, so that a change of it costs a
// repaint and not a render: search marks, the text selection.
class PageOverlay
{
  public:
    virtual ~PageOverlay() = default;
    // Paints what falls in exposed (the page widget's logical pixels) of the page, whose points
    // geometry places.
    virtual void paint(int page, const PageGeometry &geometry, const QRect &exposed,
                       const OverlayPalette &palette, QPainter &painter) const = 0;
};
