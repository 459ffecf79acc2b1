#pragma once

#include "pdf/geometry.h"
#include "pdf/links.h"
#include "view/job.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class DocumentSession;

// One page's links as the view keeps them, made on the document's thread: the links, and bands
// of the page's height holding the links that reach into each, so that finding the link under
// the pointer looks at a few of a page's links, not all.
class PageLinks
{
  public:
    explicit PageLinks(std::vector<pdf::Link> links);

    const std::vector<pdf::Link> &links() const { return links_; }
    // The link under a point of the page, the one the file lists last where links overlap (it is
    // the one drawn on top); none off every link.
    std::optional<size_t> at(const pdf::Point &point) const;

  private:
    std::vector<pdf::Link> links_;
    float top_ = 0;
    float band_height_ = 1;
    std::vector<std::vector<uint32_t>> bands_;
    // Links reaching into more than a few bands, looked at wherever the point is.
    std::vector<uint32_t> tall_;
};

// The links of the pages near the view: read on the document's thread when a page comes near
// the view, and let go of when it leaves. Looking one up never waits: a page whose links have
// not arrived has none yet.
class LinksNearView : public QObject
{
    Q_OBJECT
  public:
    // Asks for the page's links, unless they are held or asked for.
    void page_near(DocumentSession &document, int page);
    // Cancels the reading of the page's links, or lets go of them.
    void page_gone(int page);
    void clear();

    // The page's links, once read.
    std::shared_ptr<const PageLinks> page(int page) const;
    // Pages whose links are held or asked for.
    size_t pages_kept() const { return pages_.size(); }

  signals:
    // The page's links have arrived.
    void page_read(int page);

  private:
    struct Entry {
        Job<std::shared_ptr<const PageLinks>> job;
        std::shared_ptr<const PageLinks> links;
    };
    std::unordered_map<int, Entry> pages_;
};
