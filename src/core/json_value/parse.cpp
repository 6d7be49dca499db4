#include <string>
#include <unordered_set>
#include <vector>

#include "json_value/record.hpp"

namespace json_value {

namespace {

constexpr std::string_view bom = "\xEF\xBB\xBF";

// nlohmann's messages start with "[json.exception.parse_error.101] ".
std::string strip_prefix(std::string_view what) {
  if (!what.empty() && what.front() == '[') {
    if (auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  return std::string(what);
}

// Remembers, per object under construction, the keys seen so far and the
// ones seen twice.
class key_tracker {
 public:
  explicit key_tracker(detail::duplicates* out) : out_(out) {}

  bool operator()(int /*depth*/, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start: levels_.emplace_back(); break;
      case json::parse_event_t::key: {
        auto& current = levels_.back();
        const auto& key = parsed.get_ref<const std::string&>();
        if (!current.seen.insert(key).second) current.repeated.push_back(key);
        break;
      }
      case json::parse_event_t::object_end: {
        // An object replaced by a repeated key is freed and its address may
        // be reused, so every finished object overwrites its entry.
        const auto* address = &parsed.get_ref<const json::object_t&>();
        if (!levels_.back().repeated.empty())
          out_->by_object[address] = std::move(levels_.back().repeated);
        else if (!out_->by_object.empty())
          out_->by_object.erase(address);
        levels_.pop_back();
        break;
      }
      default: break;
    }
    return true;
  }

 private:
  struct open_object {
    std::unordered_set<std::string> seen;
    std::vector<std::string> repeated;
  };
  detail::duplicates* out_;
  std::vector<open_object> levels_;
};

}  // namespace

bool read_context::repeated(const json& object, std::string_view key) const {
  if (!dups_ || dups_->by_object.empty()) return false;
  auto it = dups_->by_object.find(&object.get_ref<const json::object_t&>());
  if (it == dups_->by_object.end()) return false;
  for (const auto& k : it->second)
    if (k == key) return true;
  return false;
}

namespace detail {

std::string struct_name(std::string_view name) { return "struct " + std::string(name); }

result<json> parse_tracked(std::string_view text, duplicates* dups) {
  // nlohmann skips a byte-order mark silently; a JSON text may not start with one.
  if (text.starts_with(bom)) return util::unexpected(std::string("expected value at line 1 column 1"));
  try {
    if (dups) {
      // The tracker lives on this frame: nlohmann copies the callback.
      key_tracker tracker(dups);
      return json::parse(text.begin(), text.end(),
                         [&tracker](int depth, json::parse_event_t event, json& parsed) {
                           return tracker(depth, event, parsed);
                         });
    }
    return json::parse(text.begin(), text.end());
  } catch (const json::exception& e) {
    return util::unexpected(strip_prefix(e.what()));
  }
}

}  // namespace detail

result<json> parse(std::string_view text) { return detail::parse_tracked(text, nullptr); }

}  // namespace json_value
