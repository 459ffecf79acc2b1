/*
 * Name, organisation and version strings, the first two registered by set_up_application.
 */
#pragma once

#include "shell/version.h"

#include <QString>

inline const QString APP_NAME = QStringLiteral("VelunorPDF");
inline const QString ORG_NAME = QStringLiteral("Velunor");
inline const QString VERSION = QStringLiteral(VELUNOR_VERSION);
