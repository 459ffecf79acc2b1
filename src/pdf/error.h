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

} // namespace pdf
