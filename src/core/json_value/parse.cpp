/*
 * Guards and runs the parsing of JSON text, turning nlohmann's exceptions into error texts.
 * Nesting is measured on the raw text before any value is built. When the caller passes a
 * duplicates table, a parser callback fills it with the repeated keys of each finished object, and
 * the record reader later asks for them through read_context. Replacing lone surrogates is a
 * separate pass from text to text that none of the parse functions here runs.
 */
#include <optional>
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
      case json::parse_event_t::object_start:
        levels_.emplace_back();
        break;
      case json::parse_event_t::key: {
        auto& current = levels_.back();
        const auto& key = parsed.get_ref<const std::string&>();
        // A failed insert means this object already had the key. The parser itself would silently
        // keep the last value, so the repeat has to be noted now.
        if (!current.seen.insert(key).second) current.repeated.push_back(key);
        break;
      }
      case json::parse_event_t::object_end: {
        // An object replaced by a repeated key is freed and its address may
        // be reused, so every finished object overwrites its entry.
        const auto* address = &parsed.get_ref<const json::object_t&>();
        // The table is keyed by the address of the object's heap storage, which stays the same
        // when the json value is moved. A copy has another address and would find no entry.
        if (!levels_.back().repeated.empty())
          out_->by_object[address] = std::move(levels_.back().repeated);
        else if (!out_->by_object.empty())
          out_->by_object.erase(address);
        levels_.pop_back();
        break;
      }
      default:
        break;
    }
    // True tells nlohmann to keep the value; false would drop it from the result.
    return true;
  }

 private:
  struct open_object {
    std::unordered_set<std::string> seen;
    std::vector<std::string> repeated;
  };
  detail::duplicates* out_;
  // Innermost open object last: a key event always belongs to the back, and closing an object
  // uncovers its parent's keys.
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
  // Has to come before the parse, so that a text nested too deeply never becomes a value.
  if (auto deep = too_deep(text)) return util::unexpected(std::move(*deep));
  try {
    if (dups) {
      // The tracker lives on this frame: nlohmann copies the callback.
      key_tracker tracker(dups);
      return json::parse(text.begin(), text.end(), [&tracker](int depth, json::parse_event_t event, json& parsed) {
        return tracker(depth, event, parsed);
      });
    }
    return json::parse(text.begin(), text.end());
  } catch (const json::exception& e) {
    return util::unexpected(strip_prefix(e.what()));
  }
}

}  // namespace detail

std::optional<std::string> too_deep(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit)
        return "recursion limit exceeded at line " + std::to_string(line) + " column " +
               std::to_string(i - line_start + 1);
    } else if (c == ']' || c == '}') {
      --depth;
    } else if (c == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return std::nullopt;
}

result<json> parse(std::string_view text) { return detail::parse_tracked(text, nullptr); }

json parse_or_discarded(std::string_view text) {
  if (too_deep(text)) return json(json::value_t::discarded);
  return json::parse(text, nullptr, /*allow_exceptions=*/false);
}

namespace {

// The value of the four hex digits at `at`, or -1.
int hex4(std::string_view text, std::size_t at) {
  // The -1 for short or malformed digits lies outside both surrogate ranges, so callers need no
  // separate check.
  if (at + 4 > text.size()) return -1;
  int v = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    v <<= 4;
    if (c >= '0' && c <= '9')
      v |= c - '0';
    else if (c >= 'a' && c <= 'f')
      v |= c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v |= c - 'A' + 10;
    else
      return -1;
  }
  return v;
}

bool is_high(int u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(int u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::string replace_lone_surrogates(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    // Outside strings, and for a backslash that ends the text, characters are copied unchanged.
    // Only unescaped quotes get here, so toggling on them is right.
    if (!in_string || c != '\\' || i + 1 >= text.size()) {
      if (c == '"') in_string = !in_string;
      out.push_back(c);
      ++i;
      continue;
    }
    if (text[i + 1] != 'u') {  // any other escape: both characters as they are
      out.append(text.substr(i, 2));
      i += 2;
      continue;
    }
    const int unit = hex4(text, i + 2);
    if (is_high(unit) && i + 12 <= text.size() && text[i + 6] == '\\' && text[i + 7] == 'u' &&
        is_low(hex4(text, i + 8))) {
      out.append(text.substr(i, 12));  // a pair
      i += 12;
    } else if (is_high(unit) || is_low(unit)) {
      out += "\\ufffd";
      i += 6;
    } else {
      // An ordinary or malformed escape: the digits follow as plain characters, and a malformed
      // one is left for the parser to reject.
      out.append(text.substr(i, 2));
      i += 2;
    }
  }
  return out;
}

}  // namespace json_value
