#pragma once

#include <QPixmap>
#include <QProxyStyle>

#include <list>

// The application's style: the platform's own, with scroll bars painted from a kept picture of
// their groove. Qt fills a tall area by handing slices of it to its thread pool and waiting for
// them; a scroll bar's groove is such a fill, and repainting it on every scroll step cost about
// as much as drawing the page area the step brought into view. The handle (in short slices along
// the bar, for the same reason) and the arrow buttons are painted by the base style over the kept
// groove, in its own order, so the pixels are the base style's.
// The line edit's clear button gets the base style's picture too, looked up only when the button
// is first drawn: the base style looks it up in the desktop's icon theme, reading the theme's
// whole index, which cost the window's start about 10 ms for a button that shows only once the
// field holds text.
class ScrollBarStyle : public QProxyStyle
{
  public:
    // Takes the style named key (a QStyleFactory key) as its base.
    explicit ScrollBarStyle(const QString &key);

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                            QPainter *painter, const QWidget *widget = nullptr) const override;
    QIcon standardIcon(StandardPixmap icon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;

  private:
    struct Groove {
        QString key;
        QPixmap pixmap;
    };

    bool keeps_groove(const QStyleOptionComplex *option, const QPainter *painter,
                      const QWidget *widget) const;
    QPixmap groove(const QStyleOptionComplex *option, qreal ratio, const QWidget *widget) const;

    // The grooves of the bars painted last, newest first.
    mutable std::list<Groove> grooves_;
};
