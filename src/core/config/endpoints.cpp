/*
 * Hands out one default table, built on first use, and fills a route into the Riot address.
 */
#include "config/endpoints.hpp"

namespace config {

const endpoints& endpoints::defaults() {
  static const endpoints e;
  return e;
}

std::string endpoints::riot_base(std::string_view route) const {
  std::string base = riot;
  // 7 is the length of "{route}"; only the first slot is replaced.
  if (auto at = base.find("{route}"); at != std::string::npos) base.replace(at, 7, route);
  return base;
}

}  // namespace config
