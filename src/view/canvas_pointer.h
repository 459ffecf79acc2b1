#pragma once

#include "protocol/page_values.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QTimer>

#include <memory>
#include <optional>

class LinkPreview;
class PageLinks;
class PdfCanvas;
class QMouseEvent;

// A link found under the pointer: it stays valid while held, even after its page's links are
// let go.
struct LinkHit {
    int page = -1;
    std::shared_ptr<const PageLinks> links;
    size_t index = 0;
    const pdf::Link &link() const;
    bool same(const LinkHit &other) const { return links == other.links && index == other.index; }
};

// What the pointer does over the canvas's pages, read from the viewport's mouse events as a
// few gestures: hovering, a press, a click (pressed and released without moving past the
// drag distance), a drag (moved past it), a double and a triple click, a right click, and the
// mouse's back and forward buttons. A click on a link follows it; a drag never does: it selects
// text from where it was pressed, the view scrolling towards a pointer that leaves it. A double
// click selects a word, a triple click a line; a click elsewhere lets the selection go.
class CanvasPointer : public QObject
{
    Q_OBJECT
  public:
    explicit CanvasPointer(PdfCanvas *canvas);

    // The link under the pointer.
    const std::optional<LinkHit> &hovered() const { return hovered_; }
    LinkPreview *preview() const { return preview_; }

    // The pointer rests this long on a link before its target is previewed.
    static constexpr int PREVIEW_DELAY_MS = 500;
    // A drag outside the view scrolls it this often, by the pointer's distance from the view's
    // edge (at most MAX_AUTO_SCROLL pixels a step).
    static constexpr int AUTO_SCROLL_MS = 30;
    static constexpr int MAX_AUTO_SCROLL = 60;

  signals:
    // The pointer came onto a link, or left the last one it was on.
    void link_entered(const pdf::Link &link);
    void link_left();
    void link_clicked(const pdf::Link &link);
    void back_pressed();
    void forward_pressed();
    // A right click: global is where the menu goes.
    void menu_requested(QPoint global, QPointF at);

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    enum class Gesture { none, pressed, dragging };

    void moved(QPointF at);
    void pressed(const QMouseEvent &event);
    void released(const QMouseEvent &event);
    void left();
    // The link under a point of the viewport, from the links held: nothing is read or waited for.
    std::optional<LinkHit> link_at(QPointF at) const;
    // Follows the pointer onto or off links: its shape, the signals, the preview's timer.
    void hover(QPointF at);
    void rested();
    // Selecting text.
    void drag_selection(QPointF at);
    void auto_scroll();
    void select_at(QPointF at, pdf::SnapTo snap);

    PdfCanvas *canvas_;
    LinkPreview *preview_;
    QTimer rest_;
    Gesture gesture_ = Gesture::none;
    QPointF press_at_;
    std::optional<LinkHit> pressed_link_;
    std::optional<LinkHit> hovered_;
    std::optional<QPointF> pointer_at_; // while over the viewport
    QTimer scroll_;
    // The last double click, for a third press to make a triple click.
    QElapsedTimer double_clicked_;
    QPointF double_at_;
};
