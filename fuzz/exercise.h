#pragma once

#include <cstddef>

namespace fuzz
{

// Runs one input through the viewer's own use of the PDF layer: open from memory, the password
// test, the page count, every page's bounds, the column's raster sizes at two zooms, a
// view-sized tile of the first pages at two zooms, a search and their links read, and a copy of
// those pages into a new PDF saved to memory. Failures MuPDF reports are expected; anything else is
// a finding.
void exercise(const unsigned char *data, size_t size);

} // namespace fuzz
