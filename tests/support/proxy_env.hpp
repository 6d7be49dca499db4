#pragma once

// A recording proxy on 127.0.0.1 that the environment names (http_proxy,
// https_proxy, HTTPS_PROXY, all_proxy, ALL_PROXY; no_proxy cleared) for the
// life of the object, as a user behind a proxy has it. It refuses every
// request with 502, so a request that went through it fails; what reached
// it is recorded ("CONNECT 127.0.0.1:port" for https, the absolute address
// for http). The previous values come back at the end. Only for tests that
// start no request on another thread while it is made or ends.

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/fake_http_server.hpp"

namespace test_support {

class proxy_in_environment {
 public:
  proxy_in_environment() {
    proxy_.route("*", reply::text("no proxy here", 502));
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy",
                             "NO_PROXY"}) {
      const char* old = std::getenv(name);
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      const std::string_view n(name);
      if (n == "no_proxy" || n == "NO_PROXY")
        ::unsetenv(name);
      else
        ::setenv(name, proxy_.base_url().c_str(), 1);
    }
  }
  ~proxy_in_environment() {
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }
  proxy_in_environment(const proxy_in_environment&) = delete;
  proxy_in_environment& operator=(const proxy_in_environment&) = delete;

  std::vector<recorded_request> requests() const { return proxy_.requests(); }
  std::size_t connections() const { return proxy_.connections(); }

 private:
  fake_http_server proxy_{fake_http_server::tls::none};
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace test_support
