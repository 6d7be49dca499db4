#pragma once

// Installs a services value (see wiring/services.hpp) for the life of the
// object, and takes it away again; tests fill in only what they use.

#include <memory>
#include <utility>

#include "wiring/services.hpp"

namespace test_support {

class installed_services {
 public:
  explicit installed_services(wiring::services s = {}) {
    wiring::install(std::make_shared<const wiring::services>(std::move(s)));
  }
  ~installed_services() { wiring::install(nullptr); }
  installed_services(const installed_services&) = delete;
  installed_services& operator=(const installed_services&) = delete;
};

}  // namespace test_support
