/*
 * Fetches one Korean data file in two requests: the version list, then the file under the path of
 * the list's first version. Both go through one helper that passes on a transport failure as its
 * message and otherwise hands back the body, so a bad answer shows only when its JSON is checked.
 * The version text is validated between the two requests because it becomes part of the second
 * path.
 */
#include "ddragon/ddragon.hpp"

#include <algorithm>
#include <utility>

#include "json_value/record.hpp"

namespace ddragon {

namespace {

using nlohmann::json;
using runtime::awaitable;

// `client` and `ep` are references held across the suspension, so they must stay alive until the
// await ends; `path` is a copy owned by the coroutine.
awaitable<util::expected<std::string, std::string>> get(const http::client& client, const config::endpoints& ep,
                                                        std::string path) {
  http::request req{.url = ep.ddragon + path,
                    .connect_timeout = ep.ddragon_connect_timeout,
                    .timeout = ep.ddragon_timeout,
                    .follow_redirects = false};
  auto res = co_await client.send(std::move(req));
  if (!res) co_return util::unexpected(std::move(res.error().message));
  co_return std::move(res->body);
}

}  // namespace

bool valid_version(std::string_view v) {
  bool digit_before = false;  // the current group has at least one digit
  int groups = 1;
  for (char c : v) {
    if (c >= '0' && c <= '9') {
      digit_before = true;
    } else if (c == '.' && digit_before) {
      digit_before = false;
      ++groups;
    } else {
      return false;
    }
  }
  // The last group needs a digit too, so "15." and the empty text fail; "15" fails with one group,
  // while "15.14.1" passes with three.
  return digit_before && groups >= 2;
}

awaitable<util::expected<data_file, std::string>> fetch_ko_kr(const http::client& client, const config::endpoints& ep,
                                                              std::string_view file) {
  auto versions_body = co_await get(client, ep, "/api/versions.json");
  if (!versions_body) co_return util::unexpected(std::move(versions_body.error()));
  const json versions = json_value::parse_or_discarded(*versions_body);
  // A discarded parse is not an array, so malformed JSON also ends here. An empty array passes
  // all_of and needs the check below before front().
  if (!versions.is_array() ||
      !std::all_of(versions.begin(), versions.end(), [](const json& v) { return v.is_string(); }))
    co_return util::unexpected(std::string("versions.json is not a list of texts"));
  if (versions.empty()) co_return util::unexpected(std::string("버전 없음"));
  std::string version = versions.front().get<std::string>();
  if (!valid_version(version)) co_return util::unexpected("unusable version text: " + version);

  // `file` is a view still read after the first request, so its characters must outlive the whole
  // call.
  auto data_body = co_await get(client, ep, "/cdn/" + version + "/data/ko_KR/" + std::string(file));
  if (!data_body) co_return util::unexpected(std::move(data_body.error()));
  json document = json_value::parse_or_discarded(*data_body);
  if (document.is_discarded()) co_return util::unexpected(std::string(file) + " is not JSON");
  co_return data_file{std::move(version), std::move(document)};
}

}  // namespace ddragon
