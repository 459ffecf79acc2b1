#pragma once

#include <QString>

inline const QString APP_NAME = QStringLiteral("VelunorPDF");
inline const QString ORG_NAME = QStringLiteral("Velunor");
inline const QString VERSION = QStringLiteral("1.2.2");
