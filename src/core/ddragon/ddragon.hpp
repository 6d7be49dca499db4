#pragma once

// The Data Dragon client: the newest game version, then one of its
// Korean data files. Shared by the champion and the item catalogue.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "http/client.hpp"
#include "config/endpoints.hpp"
#include "runtime/asio.hpp"
#include "util/expected.hpp"

namespace ddragon {

struct data_file {
  std::string version;      // the version the file belongs to, such as "15.14.1"
  nlohmann::json document;  // the parsed file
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
                                                                       const config::endpoints& ep,
                                                                       std::string_view file);

}  // namespace ddragon
