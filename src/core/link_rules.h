#pragma once

#include "protocol/page_values.h"

#include <QString>
#include <QUrl>

#include <optional>
#include <string>

// What a link may do, and what the status bar says of it.
namespace link_rules
{

// The address a link may hand to the desktop: http, https and mailto only. Anything else
// (file:, a launched program, another file, javascript:, smb:, any other scheme) is none: a
// document never makes the program open a local file or run anything.
std::optional<QUrl> web_address(const std::string &uri);

// The status bar's text while the pointer is on a link: the page it leads to, the address it
// opens, or why it does nothing.
QString status_text(const pdf::Link &link);

} // namespace link_rules
