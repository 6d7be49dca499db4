/*
 * Lays the values of a JSON file over a table of endpoints. An environment variable names the
 * file, its text is parsed, and each key is looked up in one constant table that ties a JSON name
 * to a field of `endpoints` and to the check its value must pass. The base is taken by value and
 * handed back changed, so a failure at any step yields only a text and never a half-changed table.
 * Entries the file leaves out keep the base's values.
 */
#include "config/overrides.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <span>
#include <system_error>
#include <variant>

#include <nlohmann/json.hpp>

#include "json_value/record.hpp"
#include "json_value/writer.hpp"

namespace config {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using ms = std::chrono::milliseconds;

// Chooses the check in apply(). The field's type alone would not do: both address kinds are stored
// as std::string.
enum class kind { address, routed_address, milliseconds, file };

// `type` and the alternative held by `field` must agree, since apply() picks the std::get by
// `type` and a mismatch would throw std::bad_variant_access. The small functions below set both
// together, so make new entries through them.
struct member {
  std::string_view name;
  kind type;
  std::variant<std::string endpoints::*, ms endpoints::*, fs::path endpoints::*> field;
};

constexpr member address(std::string_view name, std::string endpoints::*f) { return {name, kind::address, f}; }
// An address that may hold the "{route}" slot.
constexpr member routed_address(std::string_view name, std::string endpoints::*f) {
  return {name, kind::routed_address, f};
}
constexpr member timeout(std::string_view name, ms endpoints::*f) { return {name, kind::milliseconds, f}; }
constexpr member file(std::string_view name, fs::path endpoints::*f) { return {name, kind::file, f}; }

// The file's members: one line per entry of `endpoints`.
constexpr member members[] = {
    address("ddragon", &endpoints::ddragon),
    timeout("ddragonConnectTimeoutMs", &endpoints::ddragon_connect_timeout),
    timeout("ddragonTimeoutMs", &endpoints::ddragon_timeout),
    routed_address("riot", &endpoints::riot),
    timeout("riotConnectTimeoutMs", &endpoints::riot_connect_timeout),
    timeout("riotTimeoutMs", &endpoints::riot_timeout),
    address("anthropic", &endpoints::anthropic),
    timeout("anthropicConnectTimeoutMs", &endpoints::anthropic_connect_timeout),
    address("backend", &endpoints::backend),
    timeout("backendConnectTimeoutMs", &endpoints::backend_connect_timeout),
    timeout("loginTimeoutMs", &endpoints::login_timeout),
    timeout("logoutTimeoutMs", &endpoints::logout_timeout),
    timeout("updateCheckDelayMs", &endpoints::update_check_delay),
    timeout("updateCheckTimeoutMs", &endpoints::update_check_timeout),
    timeout("updateDownloadTimeoutMs", &endpoints::update_download_timeout),
    address("speech", &endpoints::speech),
    timeout("speechConnectTimeoutMs", &endpoints::speech_connect_timeout),
    address("liveClient", &endpoints::live_client),
    timeout("goldDiffTimeoutMs", &endpoints::gold_diff_timeout),
    timeout("lcuConnectTimeoutMs", &endpoints::lcu_connect_timeout),
    timeout("lcuTimeoutMs", &endpoints::lcu_timeout),
    file("loopbackCa", &endpoints::loopback_ca),
    timeout("livePlayersPollMs", &endpoints::live_players_poll),
    timeout("alertPollMs", &endpoints::alert_poll),
    timeout("speakerWaitMs", &endpoints::speaker_wait),
};

// http or https, a host, no white space or control characters, no slash at
// the end (paths are appended to it).
bool is_address(std::string_view s) {
  std::string_view rest;
  if (s.starts_with("https://"))
    rest = s.substr(8);
  else if (s.starts_with("http://"))
    rest = s.substr(7);
  else
    return false;
  if (rest.empty() || rest.front() == '/' || s.back() == '/') return false;
  // As unsigned char, the bytes of non-ASCII characters are above 0x7F and pass; as signed ones
  // they would be negative and fail the first test.
  for (unsigned char c : s)
    if (c <= 0x20 || c == 0x7F) return false;
  return true;
}

// Writes to `e` only after the value has passed its check, so an error leaves the field as it was.
util::expected<void, std::string> apply(endpoints& e, const member& m, const json& v) {
  const auto wrong = [&](std::string_view what) {
    return util::unexpected("member " + json_value::quoted(m.name) + " must be " + std::string(what));
  };
  switch (m.type) {
    case kind::address:
    case kind::routed_address: {
      if (!v.is_string()) return wrong("a string");
      std::string s = v.get<std::string>();
      // The slot is filled in a copy, for the check only. The stored text keeps "{route}", which
      // riot_base() replaces at each call.
      std::string check = s;
      if (m.type == kind::routed_address)
        if (auto at = check.find("{route}"); at != std::string::npos) check.replace(at, 7, "kr");
      if (!is_address(check)) return wrong("an http or https address without a trailing slash, not " + json_value::quoted(s));
      e.*std::get<std::string endpoints::*>(m.field) = std::move(s);
      return {};
    }
    case kind::milliseconds: {
      // nlohmann reads every integer from 0 up as unsigned.
      const auto n = v.is_number_unsigned() ? v.get<std::uint64_t>() : 0;
      // Negative numbers, fractions and texts have all become 0 above, so -1, 2.5 and "500" fail
      // here together with a plain 0.
      if (n < 1 || n > std::numeric_limits<std::int32_t>::max())
        return wrong("a whole number of milliseconds from 1 to 2147483647");
      e.*std::get<ms endpoints::*>(m.field) = ms(static_cast<ms::rep>(n));
      return {};
    }
    case kind::file: {
      // The kind must be tested before get_ref, which throws on anything but a string.
      if (!v.is_string() || v.get_ref<const std::string&>().empty()) return wrong("a file path");
      std::error_code ec;
      // A relative path is resolved against the working directory of this moment, so a later
      // change of directory does not move it. Whether the file exists is not checked here.
      fs::path p = fs::absolute(v.get<std::string>(), ec);
      if (ec) return wrong("a file path");
      e.*std::get<fs::path endpoints::*>(m.field) = std::move(p);
      return {};
    }
  }
  return {};
}

}  // namespace

// Stops at the first member that is wrong. An empty object is valid and returns the base
// unchanged.
util::expected<endpoints, std::string> apply_overrides(endpoints base, std::string_view json_text) {
  if (auto deep = json_value::too_deep(json_text)) return util::unexpected("not JSON: " + *deep);
  json doc;
  try {
    doc = json::parse(json_text);
  } catch (const json::exception& x) {
    std::string what = x.what();
    // Cuts the library's tag off its message: "[json.exception.parse_error.101] parse error at
    // ..." becomes "parse error at ...".
    if (auto end = what.find("] "); what.starts_with("[") && end != std::string::npos) what.erase(0, end + 2);
    return util::unexpected("not JSON: " + what);
  }
  if (!doc.is_object()) return util::unexpected(std::string("not a JSON object"));
  // The parsed object holds its keys sorted and once each: of several wrong members the first by
  // name is reported, not the first in the file, and of a repeated key the last value counts.
  for (const auto& [key, value] : doc.items()) {
    const member* m = nullptr;
    for (const auto& candidate : members)
      if (candidate.name == key) m = &candidate;
    // A misspelled name ends in an error; skipped, it would leave the base's value in force
    // unnoticed.
    if (!m) return util::unexpected("unknown member " + json_value::quoted(key));
    if (auto r = apply(base, *m, value); !r) return util::unexpected(std::move(r).error());
  }
  return base;
}

// Puts the variable's name and the file's path before every problem, those of apply_overrides()
// included, so the text alone tells which file to mend.
util::expected<endpoints, std::string> read_overrides(endpoints base, const fs::path& file) {
  const auto fail = [&](std::string problem) {
    return util::unexpected(std::string(endpoints_variable) + " file " + file.string() + ": " + std::move(problem));
  };
  std::error_code ec;
  // On Linux a folder can be opened for reading and fails only at the read, so the test of the
  // stream below would not catch it. If this query itself fails, the answer is false and the open
  // decides.
  if (fs::is_directory(file, ec)) return fail("cannot read it: it is a folder");
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail("cannot read it: " + std::generic_category().message(errno));
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return fail("cannot read it");
  auto r = apply_overrides(std::move(base), text);
  if (!r) return fail(std::move(r).error());
  return r;
}

// An unset variable means no overrides and returns the base; one set to the empty text is an
// error, not the same as unset.
util::expected<endpoints, std::string> endpoints_from_environment(endpoints base) {
  const char* file = std::getenv(endpoints_variable);
  if (!file) return base;
  if (!*file) return util::unexpected(std::string(endpoints_variable) + " is set but empty");
  return read_overrides(std::move(base), file);
}

// In the table's order. The views point at string literals, so they stay valid for the whole run.
std::vector<std::string_view> override_names() {
  std::vector<std::string_view> names;
  for (const auto& m : members) names.push_back(m.name);
  return names;
}

}  // namespace config
