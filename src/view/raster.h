#pragma once

#include "protocol/geometry.h"

#include <QPixmap>

// Bytes a pixmap's pixels take, as the views count them against their budgets.
qint64 pixmap_bytes(const QPixmap &pixmap);

// Shape given to a page whose bounds cannot be read, so that it still takes a place.
constexpr pdf::Rect FALLBACK_BOUNDS{0, 0, 612, 792};
