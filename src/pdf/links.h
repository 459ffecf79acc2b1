#pragma once

#include "protocol/page_values.h"

#include <optional>
#include <string>
#include <vector>

namespace pdf
{

class Cancel;
class Document;

// The page's links in the file's order, each resolved. Links whose rectangle is not finite, is
// empty, or misses the page are left out; an inverted one is turned the right way. Throws when
// the page cannot be loaded, Cancelled when cancel stops it.
std::vector<Link> read_links(Document &doc, int index, const Cancel *cancel = nullptr);

} // namespace pdf
