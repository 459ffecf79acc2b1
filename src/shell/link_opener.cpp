/*
 * Hands the address to the desktop's handler for its scheme.
 */
#include "shell/link_opener.h"

#include <QDesktopServices>
#include <QUrl>

void DesktopLinkOpener::open(const QUrl &url)
{
    QDesktopServices::openUrl(url);
}
