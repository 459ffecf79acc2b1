#pragma once

#include <stdexcept>
#include <string>

namespace pdf
{

// Everything above src/pdf sees MuPDF failures as this exception, carrying MuPDF's own text.
class Error : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

// Work stopped because it was cancelled, not because the page is broken.
class Cancelled : public Error
{
  public:
    Cancelled() : Error("cancelled") {}
};

} // namespace pdf
