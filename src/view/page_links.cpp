#include "view/page_links.h"

#include "session/document_session.h"

#include <algorithm>
#include <cmath>

namespace
{

// About this many links share a band on a page of many links.
constexpr size_t LINKS_PER_BAND = 4;
constexpr size_t MAX_BANDS = 1024;
// A link reaching into more bands than this is kept aside rather than in each band.
constexpr int MAX_BANDS_SPANNED = 8;

bool contains(const pdf::Rect &r, const pdf::Point &p)
{
    return p.x >= r.x0 && p.x <= r.x1 && p.y >= r.y0 && p.y <= r.y1;
}

} // namespace

PageLinks::PageLinks(std::vector<pdf::Link> links) : links_(std::move(links))
{
    if (links_.empty())
        return;
    float bottom = links_.front().rect.y1;
    top_ = links_.front().rect.y0;
    for (const pdf::Link &l : links_) {
        top_ = std::min(top_, l.rect.y0);
        bottom = std::max(bottom, l.rect.y1);
    }
    const size_t count = std::clamp<size_t>(links_.size() / LINKS_PER_BAND, 1, MAX_BANDS);
    band_height_ = std::max((bottom - top_) / static_cast<float>(count), 1e-3f);
    bands_.resize(count);
    const auto band_of = [&](float y) {
        return std::clamp(static_cast<int>(std::floor((y - top_) / band_height_)), 0,
                          static_cast<int>(count) - 1);
    };
    for (size_t i = 0; i < links_.size(); ++i) {
        const int first = band_of(links_[i].rect.y0);
        const int last = band_of(links_[i].rect.y1);
        if (last - first >= MAX_BANDS_SPANNED) {
            tall_.push_back(static_cast<uint32_t>(i));
            continue;
        }
        for (int b = first; b <= last; ++b)
            bands_[static_cast<size_t>(b)].push_back(static_cast<uint32_t>(i));
    }
}

std::optional<size_t> PageLinks::at(const pdf::Point &point) const
{
    if (links_.empty() || !(point.y >= top_) ||
        !(point.y <= top_ + band_height_ * static_cast<float>(bands_.size())))
        return std::nullopt;
    const auto band =
        std::min(static_cast<size_t>((point.y - top_) / band_height_), bands_.size() - 1);
    std::optional<size_t> found;
    // Each list is in the file's order: the last link there is the one on top.
    const auto look = [&](const std::vector<uint32_t> &list) {
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            if (contains(links_[*it].rect, point)) {
                if (!found || *it > *found)
                    found = *it;
                return;
            }
        }
    };
    look(bands_[band]);
    look(tall_);
    return found;
}

LinksNearView::LinksNearView(std::function<DocumentSession *()> document)
    : document_(std::move(document))
{
    rest_.setSingleShot(true);
    rest_.setInterval(REST_MS);
    connect(&rest_, &QTimer::timeout, this, &LinksNearView::read_wanted);
}

void LinksNearView::page_near(int page)
{
    if (pages_.count(page) || !wanted_.insert(page).second)
        return;
    rest_.start();
}

void LinksNearView::read_wanted()
{
    DocumentSession *document = document_();
    if (!document || wanted_.empty())
        return;
    // MuPDF finds the page a link leads to among the pages whose places it knows, so the
    // links wait for every page's size to be read (in slices, when the thread is idle).
    const int count = document->page_count();
    if (count > 0 && !document->page_size_read(count - 1)) {
        rest_.start();
        return;
    }
    for (const int page : wanted_) {
        // Read when the document's thread has nothing else to do: the pages' pixels come first.
        const auto job = document->ask<std::shared_ptr<const PageLinks>>(
            protocol::ReadLinks{page},
            [](std::vector<pdf::Link> links) {
                return std::make_shared<const PageLinks>(std::move(links));
            },
            DocumentSession::Urgency::when_idle);
        pages_[page] = Entry{job, nullptr};
        job.when_done(this, [this, page](const Job<std::shared_ptr<const PageLinks>> &done) {
            const auto it = pages_.find(page);
            if (it == pages_.end() || !it->second.job.same(done) || done.cancelled())
                return;
            // A page whose links cannot be read has none.
            it->second.links = done.failed()
                                   ? std::make_shared<const PageLinks>(std::vector<pdf::Link>{})
                                   : done.value();
            emit page_read(page);
        });
    }
    wanted_.clear();
}

void LinksNearView::page_gone(int page)
{
    wanted_.erase(page);
    const auto it = pages_.find(page);
    if (it == pages_.end())
        return;
    it->second.job.cancel();
    pages_.erase(it);
}

void LinksNearView::clear()
{
    for (const auto &[page, entry] : pages_)
        entry.job.cancel();
    pages_.clear();
    wanted_.clear();
    rest_.stop();
}

std::shared_ptr<const PageLinks> LinksNearView::page(int page) const
{
    const auto it = pages_.find(page);
    return it == pages_.end() ? nullptr : it->second.links;
}
