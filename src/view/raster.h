#pragma once

#include "protocol/geometry.h"

#include <QPixmap>

// Bytes a pixmap's pixels take, as the views count them against their budgets.
qint64 pixmap_bytes(const QPixmap &pixmap);
