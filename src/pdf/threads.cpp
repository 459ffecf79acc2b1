#include "pdf/threads.h"

#include "pdf/drawing.h"

#include <mupdf/fitz.h>

#include <algorithm>
#include <atomic>

namespace pdf
{

struct Cancel::Cookie {
    fz_cookie cookie{};
};

struct CookieAccess {
    static fz_cookie *of(const Cancel &cancel) { return &cancel.cookie_->cookie; }
};

Cancel::Cancel() : cookie_(std::make_unique<Cookie>()) {}

Cancel::~Cancel() = default;

fz_cookie *cookie_of(const Cancel *cancel)
{
    return cancel ? CookieAccess::of(*cancel) : nullptr;
}

// MuPDF reads the flag as a plain int while it works; a relaxed atomic store is all the writer
// can add, and a late read only means one more check before it stops.
void Cancel::abort()
{
    std::atomic_ref<int>(cookie_->cookie.abort).store(1, std::memory_order_relaxed);
}

bool Cancel::aborted() const
{
    return std::atomic_ref<int>(cookie_->cookie.abort).load(std::memory_order_relaxed) != 0;
}

} // namespace pdf
