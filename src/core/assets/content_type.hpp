#pragma once

#include <string_view>

namespace assets {

// The content type served for a file of the page, chosen by its name's
// ending: "text/javascript" for scripts (module scripts need a script type),
// "application/octet-stream" for kinds the page does not ship.
std::string_view content_type(std::string_view path);

}  // namespace assets
