/*
 * Launches the desktop's default handler for a URL, but only once lib::opener_allows accepts it; a
 * refusal or a GIO failure comes back as error text.
 */
#include "opener.hpp"

#include <gio/gio.h>

#include "lib/bridge.hpp"

namespace platform {

util::expected<void, std::string> gio_opener::open(std::string_view url) {
  if (!lib::opener_allows(url)) return util::unexpected("Not allowed to open url " + std::string(url));
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(std::string(url).c_str(), nullptr, &error)) return {};
  std::string message = error ? error->message : "cannot open " + std::string(url);
  g_clear_error(&error);
  return util::unexpected(std::move(message));
}

}  // namespace platform
