#pragma once

#include <QImage>

// Two pictures as the screen gets them. A picture that went through a QPixmap is stored with
// premultiplied alpha, and Qt converts to and from that form by SIMD code chosen per processor,
// whose rounding of partly transparent pixels differs; converting both sides one way gives
// equal pixels on every processor when the pictures are the same.
inline QImage as_shown(const QImage &image)
{
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}
