#pragma once

#include "protocol/geometry.h"
#include "protocol/page_values.h"
#include "session/job.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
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

// The links of the pages near the view: read on the document's thread once the view has
// rested a moment near a page, and let go of when the page leaves. Looking one up never waits:
// a page whose links have not arrived has none yet.
class LinksNearView : public QObject
{
    Q_OBJECT
  public:
    // document gives the document the pages belong to, or none.
    explicit LinksNearView(std::function<DocumentSession *()> document);

    // The page has come near the view: its links are asked for, unless held or asked for.
    void page_near(int page);
    // Cancels the reading of the page's links, or lets go of them.
    void page_gone(int page);
    void clear();

    // The page's links, once read.
    std::shared_ptr<const PageLinks> page(int page) const;
    // Pages whose links are held or asked for.
    size_t pages_kept() const { return pages_.size() + wanted_.size(); }

    // How long the view rests before the links of the pages near it are read. While the view
    // moves no pointer follows a link, and the document's thread draws the pages unhindered.
    static constexpr int REST_MS = 150;

  signals:
    // The page's links have arrived.
    void page_read(int page);

  private:
    void read_wanted();

    std::function<DocumentSession *()> document_;
    QTimer rest_;
    std::set<int> wanted_; // near the view, not asked for yet
    struct Entry {
        Job<std::shared_ptr<const PageLinks>> job;
        std::shared_ptr<const PageLinks> links;
    };
    std::unordered_map<int, Entry> pages_;
};
