#pragma once

// Fetching from the Data Dragon CDN: the newest game version, then one of its
// Korean data files. Shared by the champion and the item catalogue.

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "http/client.hpp"
#include "http/endpoints.hpp"
#include "runtime/asio.hpp"
#include "util/expected.hpp"

namespace ddragon {

struct data_file {
  std::string version;       // the version the file belongs to, such as "15.14.1"
  nlohmann::json document;   // the parsed file
};

// True for digits separated by dots ("15.14.1"). Only such a text goes into
// a request path or an icon address.
bool valid_version(std::string_view v);

// GET "/api/versions.json", take the first version, then GET
// "/cdn/{version}/data/ko_KR/{file}". Statuses are not examined: a body that
// does not parse as expected fails. The error is a short description.
// Every request has the connect and whole-exchange time-outs of `ep` and
// follows no redirect.
runtime::awaitable<util::expected<data_file, std::string>> fetch_ko_kr(const http::client& client,
                                                                        const http::endpoints& ep,
                                                                        std::string_view file);

// The process-wide instance of a catalogue `C`: replaced by install() at
// start-up, else made with the default endpoints by the first waiting user.
// Users that must not wait only peek and fall back when there is none.
template <class C>
class process_slot {
 public:
  void install(std::shared_ptr<C> c) { slot_.store(std::move(c)); }
  std::shared_ptr<C> peek() const { return slot_.load(); }
  std::shared_ptr<C> get_or_create() {
    auto c = slot_.load();
    if (c) return c;
    auto fresh = C::create(http::endpoints::defaults());
    if (slot_.compare_exchange_strong(c, fresh)) return fresh;
    return c;  // another thread was first
  }

 private:
  std::atomic<std::shared_ptr<C>> slot_;
};

}  // namespace ddragon
