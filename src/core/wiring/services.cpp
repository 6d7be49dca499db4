/*
 * Keeps the one installed services value in an atomic shared pointer, so install can replace it
 * while other threads call current, which returns an owning copy.
 */
#include "wiring/services.hpp"

#include <atomic>
#include <stdexcept>
#include <string>

namespace wiring {

namespace {
std::atomic<std::shared_ptr<const services>> installed;
}

void install(std::shared_ptr<const services> s) { installed.store(std::move(s)); }

std::shared_ptr<const services> current() {
  auto s = installed.load();
  if (!s) throw_missing("services");
  return s;
}

void throw_missing(const char* what) { throw std::logic_error(std::string("no ") + what + " installed"); }

}  // namespace wiring
