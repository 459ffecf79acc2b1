#include "shell/scroll_bar_style.h"

#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QStyleOption>

#include <algorithm>
#include <functional>

namespace
{

// A window's few bars, each plain, hovered and held (about 45 KB each).
constexpr size_t KEPT_GROOVES = 16;
// Qt also hands a line of more than about a hundred pixels to its thread pool, a pixel at a
// time; the handle's outlines along a long handle are drawn in slices no longer than this.
constexpr int HANDLE_SLICE = 32;

// An icon that asks for its picture when it is first drawn or measured, and from then on is that
// picture.
class DeferredIcon : public QIconEngine
{
  public:
    explicit DeferredIcon(std::function<QIcon()> make) : make_(std::move(make)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, 1.0, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    QString iconName() override { return icon().name(); }
    bool isNull() override { return icon().isNull(); }
    QIconEngine *clone() const override { return new DeferredIcon(*this); }
    // A scaled picture's size comes in device pixels; the picture's own icon takes logical ones.
    void virtual_hook(int id, void *data) override
    {
        if (id == ScaledPixmapHook) {
            auto &asked = *static_cast<ScaledPixmapArgument *>(data);
            asked.pixmap =
                icon().pixmap(asked.size / asked.scale, asked.scale, asked.mode, asked.state);
        } else if (id == IsNullHook) {
            *static_cast<bool *>(data) = icon().isNull();
        } else {
            QIconEngine::virtual_hook(id, data);
        }
    }

  private:
    DeferredIcon(const DeferredIcon &other) = default;

    const QIcon &icon()
    {
        if (make_) {
            icon_ = make_();
            make_ = nullptr;
        }
        return icon_;
    }

    std::function<QIcon()> make_;
    QIcon icon_;
};

} // namespace

ScrollBarStyle::ScrollBarStyle(const QString &key) : QProxyStyle(key) {}

QIcon ScrollBarStyle::standardIcon(StandardPixmap icon, const QStyleOption *option,
                                   const QWidget *widget) const
{
    if (icon != SP_LineEditClearButton)
        return QProxyStyle::standardIcon(icon, option, widget);
    // What the base style reads of the line edit's option is its direction and palette; the
    // option itself is gone by the time the picture is asked for.
    QStyleOption kept = option ? *option : QStyleOption();
    kept.styleObject = nullptr;
    const QPointer<QStyle> base = baseStyle();
    const QPointer<QWidget> field = const_cast<QWidget *>(widget);
    return QIcon(new DeferredIcon([base, field, kept] {
        return base ? base->standardIcon(SP_LineEditClearButton, &kept, field) : QIcon();
    }));
}

// Only a style known to paint the groove the same wherever the handle stands, only bars that stay
// drawn (a transient bar fades with animations of its own), and only onto an unscaled painter.
bool ScrollBarStyle::keeps_groove(const QStyleOptionComplex *option, const QPainter *painter,
                                  const QWidget *widget) const
{
    return painter->transform().type() <= QTransform::TxTranslate &&
           baseStyle()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0 &&
           (option->subControls & SC_ScrollBarGroove) && !option->rect.isEmpty() &&
           !baseStyle()->styleHint(SH_ScrollBar_Transient, option, widget);
}

QPixmap ScrollBarStyle::groove(const QStyleOptionComplex *option, qreal ratio,
                               const QWidget *widget) const
{
    const auto *bar = static_cast<const QStyleOptionSlider *>(option);
    // Everything the base style reads to paint the groove.
    const QString key = QStringLiteral("%1x%2@%3 s%4 o%5 d%6 p%7")
                            .arg(option->rect.width())
                            .arg(option->rect.height())
                            .arg(ratio)
                            .arg(static_cast<int>(option->state))
                            .arg(static_cast<int>(bar->orientation))
                            .arg(static_cast<int>(option->direction))
                            .arg(option->palette.cacheKey());
    for (auto it = grooves_.begin(); it != grooves_.end(); ++it) {
        if (it->key == key) {
            grooves_.splice(grooves_.begin(), grooves_, it);
            return it->pixmap;
        }
    }
    QImage image(option->rect.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QStyleOptionSlider only(*bar);
    only.rect = QRect(QPoint(0, 0), option->rect.size());
    only.subControls = SC_ScrollBarGroove;
    {
        QPainter painter(&image);
        baseStyle()->drawComplexControl(CC_ScrollBar, &only, &painter, widget);
    }
    // A groove that covers its bar becomes an opaque pixmap, which is copied, not blended.
    const QPixmap pixmap = QPixmap::fromImage(std::move(image));
    grooves_.push_front({key, pixmap});
    if (grooves_.size() > KEPT_GROOVES)
        grooves_.pop_back();
    return pixmap;
}

void ScrollBarStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                                        QPainter *painter, const QWidget *widget) const
{
    if (control != CC_ScrollBar || !qstyleoption_cast<const QStyleOptionSlider *>(option) ||
        !keeps_groove(option, painter, widget)) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    painter->drawPixmap(option->rect.topLeft(), groove(option, ratio, widget));
    QStyleOptionSlider part(*static_cast<const QStyleOptionSlider *>(option));
    // Then the handle, then the arrow buttons, as the base style orders them.
    if (option->subControls & SC_ScrollBarSlider) {
        part.subControls = SC_ScrollBarSlider;
        const bool vertical = part.orientation == Qt::Vertical;
        // The handle's outline reaches up to two pixels beyond it; across the bar, the slices
        // leave the drawing as it is.
        const QRect handle = baseStyle()
                                 ->subControlRect(CC_ScrollBar, &part, SC_ScrollBarSlider, widget)
                                 .adjusted(-2, -2, 2, 2);
        const QRect across = option->rect.adjusted(-2, -2, 2, 2);
        const int start = vertical ? handle.top() : handle.left();
        const int end = vertical ? handle.bottom() + 1 : handle.right() + 1;
        for (int at = start; at < end; at += HANDLE_SLICE) {
            const int length = std::min(HANDLE_SLICE, end - at);
            painter->save();
            painter->setClipRect(vertical ? QRect(across.left(), at, across.width(), length)
                                          : QRect(at, across.top(), length, across.height()),
                                 Qt::IntersectClip);
            QProxyStyle::drawComplexControl(control, &part, painter, widget);
            painter->restore();
        }
    }
    part.subControls = option->subControls & ~(SC_ScrollBarGroove | SC_ScrollBarSlider);
    QProxyStyle::drawComplexControl(control, &part, painter, widget);
}
