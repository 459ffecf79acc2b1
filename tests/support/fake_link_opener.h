#pragma once

#include "shell/link_opener.h"

#include <QList>
#include <QUrl>

// Records the addresses the window would hand the desktop.
class FakeLinkOpener : public LinkOpener
{
  public:
    QList<QUrl> opened;
    void open(const QUrl &url) override { opened.append(url); }
};
