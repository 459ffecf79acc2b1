#pragma once

#include <memory>

namespace pdf
{

// Asks MuPDF to stop a running page: the drawing or reading that holds it checks it as it goes
// and ends with an error. May be set from any thread.
class Cancel
{
  public:
    Cancel();
    ~Cancel();
    Cancel(const Cancel &) = delete;
    Cancel &operator=(const Cancel &) = delete;

    void abort();
    bool aborted() const;

  private:
    // What MuPDF reads; given to one call at a time (drawing.h).
    struct Cookie;
    std::unique_ptr<Cookie> cookie_;
    friend struct CookieAccess;
};

} // namespace pdf
