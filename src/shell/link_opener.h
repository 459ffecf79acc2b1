#pragma once

class QUrl;

// Where the window hands the web addresses a reader clicks, so that tests can record them.
class LinkOpener
{
  public:
    virtual ~LinkOpener() = default;
    virtual void open(const QUrl &url) = 0;
};

// The desktop's browser or mail program.
class DesktopLinkOpener : public LinkOpener
{
  public:
    void open(const QUrl &url) override;
};
