// The module map, checked: reads every #include line under src/ and fails on
// an include in a forbidden direction.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct include_line {
  std::string file;  // relative to src/
  int line = 0;
  std::string target;  // as written, with its <> or ""
};

// The target of an #include line with its <> or "", or "".
std::string include_target(std::string_view line) {
  auto skip_blanks = [&] {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  };
  skip_blanks();
  if (!line.starts_with('#')) return "";
  line.remove_prefix(1);
  skip_blanks();
  if (!line.starts_with("include")) return "";
  line.remove_prefix(7);
  skip_blanks();
  if (line.empty() || (line.front() != '<' && line.front() != '"')) return "";
  const char close = line.front() == '<' ? '>' : '"';
  const auto end = line.find(close, 1);
  return end == std::string_view::npos ? "" : std::string(line.substr(0, end + 1));
}

std::vector<include_line> includes_under(const fs::path& root) {
  std::vector<include_line> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const auto ext = e.path().extension();
    if (!e.is_regular_file() || (ext != ".cpp" && ext != ".hpp" && ext != ".h" && ext != ".inc")) continue;
    std::ifstream in(e.path());
    std::string text;
    int n = 0;
    while (std::getline(in, text)) {
      ++n;
      if (auto target = include_target(text); !target.empty())
        out.push_back({fs::relative(e.path(), root).generic_string(), n, std::move(target)});
    }
  }
  return out;
}

// The core module a file of src/ belongs to ("core/lcu/x.cpp" -> "lcu"), or
// "" outside src/core.
std::string module_of(const std::string& file) {
  if (!file.starts_with("core/")) return "";
  const auto rest = file.substr(5);
  return rest.substr(0, rest.find('/'));
}

// The core module a quoted include names ("lcu/watcher.hpp" -> "lcu").
std::string included_module(const std::string& target) {
  if (target.front() != '"') return "";
  const auto path = target.substr(1, target.size() - 2);
  const auto slash = path.find('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

bool starts_with_any(const std::string& s, std::initializer_list<const char*> prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(), [&](const char* p) { return s.starts_with(p); });
}

// Each rule: which files it covers, and whether an include breaks it.
struct rule {
  const char* name;
  bool (*covers)(const std::string& module);
  bool (*breaks)(const std::string& target, const std::string& module);
};

const std::set<std::string> foundation = {"util", "text", "json_value", "config", "runtime", "http", "seams"};

// Every folder of src/core, lowest first: a folder includes only folders
// before it, so that no include runs back up (docs/architecture.md).
const std::vector<std::string> layer_order = {
    // foundation
    "util", "text", "json_value", "config", "runtime", "http", "seams",
    // wiring
    "wiring",
    // records and rules, then the application handle and its state
    "settings", "stats", "test_fixtures", "app",
    // game data and clients
    "ddragon", "champion_data", "item_data", "lcu", "live_client", "backend", "byok", "route",
    // engines
    "game_alerts", "speech", "alert_task", "orchestrator",
    // shell core
    "assets", "commands", "lib"};

// The position of `module` in the layer order, or -1.
int layer_of(const std::string& module) {
  const auto it = std::find(layer_order.begin(), layer_order.end(), module);
  return it == layer_order.end() ? -1 : static_cast<int>(it - layer_order.begin());
}

const rule rules[] = {
    {"the core layer includes no GTK, WebKit, desktop library or platform file",
     [](const std::string& m) { return !m.empty(); },
     [](const std::string& t, const std::string&) {
       return starts_with_any(t, {"<gtk/", "<gdk/", "<webkit", "<libsoup/", "<libsecret/", "<libayatana", "<glib",
                                  "<gio/", "\"platform/"});
     }},
    {"the records include no run time and no HTTP",
     [](const std::string& m) { return m == "json_value" || m == "stats" || m == "test_fixtures"; },
     [](const std::string& t, const std::string&) {
       return starts_with_any(t, {"\"runtime/", "\"http/", "<boost/asio", "<curl/"});
     }},
    {"the run time and the HTTP client include no domain module",
     [](const std::string& m) { return m == "runtime" || m == "http"; },
     [](const std::string& t, const std::string&) {
       const auto m = included_module(t);
       return !m.empty() && !foundation.contains(m);
     }},
    {"a folder includes only folders below it in the layer order",
     [](const std::string& m) { return !m.empty(); },
     [](const std::string& t, const std::string& m) {
       const auto target = included_module(t);
       return !target.empty() && target != m && layer_of(target) >= layer_of(m);
     }},
    {"Beast stays in its own translation units",
     [](const std::string& m) { return !m.empty(); },
     [](const std::string& t, const std::string&) {
       // The status texts' header is light and needs no Beast code of its own.
       return t.starts_with("<boost/beast") && t != "<boost/beast/http/status.hpp>";
     }},
};

TEST(include_rules, every_core_folder_has_a_place_in_the_layer_order) {
  for (const auto& e : fs::directory_iterator(fs::path(VARNOLOL_SOURCE_DIR) / "core")) {
    if (!e.is_directory()) continue;
    EXPECT_NE(layer_of(e.path().filename().string()), -1) << e.path().filename();
  }
}

TEST(include_rules, every_include_under_src_goes_in_an_allowed_direction) {
  const auto lines = includes_under(VARNOLOL_SOURCE_DIR);
  ASSERT_FALSE(lines.empty());
  for (const auto& r : rules) {
    for (const auto& l : lines) {
      const auto m = module_of(l.file);
      if (!r.covers(m) || !r.breaks(l.target, m)) continue;
      // Beast's own translation units: its implementation and the WebSocket client.
      if (std::string(r.name).starts_with("Beast") &&
          (l.file == "core/runtime/beast_impl.cpp" || l.file.find("websocket") != std::string::npos))
        continue;
      ADD_FAILURE() << r.name << ": " << l.file << ":" << l.line << " includes " << l.target;
    }
  }
}

// GCC 12 destroys a lambda written inside a co_await expression twice. With
// captures that have no destructor (references, pointers, numbers) that is
// harmless; a capture by value of anything else (a string, a shared_ptr) is
// freed twice. Such a lambda must be named before the co_await.
std::vector<std::string> by_value_captures_inside_co_await(std::string_view code) {
  std::vector<std::string> found;
  for (auto at = code.find("co_await"); at != std::string_view::npos; at = code.find("co_await", at + 8)) {
    const auto end = code.find(';', at);
    const auto statement = code.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    for (auto open = statement.find('['); open != std::string_view::npos; open = statement.find('[', open + 1)) {
      // A lambda's capture list follows "(", "," or "=", never a name or a bracket.
      auto before = statement.find_last_not_of(" \t\n", open - 1);
      if (before == std::string_view::npos || std::string_view("(,=").find(statement[before]) == std::string_view::npos)
        continue;
      const auto close = statement.find(']', open);
      if (close == std::string_view::npos) break;
      auto captures = statement.substr(open + 1, close - open - 1);
      const auto after = statement.find_first_not_of(" \t\n", close + 1);
      if (after == std::string_view::npos || (statement[after] != '(' && statement[after] != '{')) continue;
      while (!captures.empty()) {
        const auto comma = captures.find(',');
        auto item = captures.substr(0, comma);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\n')) item.remove_prefix(1);
        if (!item.empty() && item.front() != '&' && !item.starts_with("this")) {
          found.emplace_back(statement.substr(open, close - open + 1));
          break;
        }
        if (comma == std::string_view::npos) break;
        captures.remove_prefix(comma + 1);
      }
    }
  }
  return found;
}

TEST(source_rules, no_lambda_inside_a_co_await_captures_by_value) {
  EXPECT_EQ(by_value_captures_inside_co_await("co_await run([s] { return s; });"), std::vector<std::string>{"[s]"});
  EXPECT_EQ(by_value_captures_inside_co_await("co_await run([&s, this, n = 1] {});"),
            std::vector<std::string>{"[&s, this, n = 1]"});
  EXPECT_TRUE(by_value_captures_inside_co_await("co_await run([&s, this] {}); x = v[i];").empty());
  EXPECT_TRUE(by_value_captures_inside_co_await("auto f = [s] {}; co_await run(std::move(f));").empty());

  for (const char* root : {VARNOLOL_SOURCE_DIR, VARNOLOL_TESTS_DIR, VARNOLOL_BENCH_DIR})
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      if (!e.is_regular_file() || (e.path().extension() != ".cpp" && e.path().extension() != ".hpp")) continue;
      if (e.path().filename() == "include_rules_test.cpp") continue;  // its own examples
      std::ifstream in(e.path());
      const std::string code((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      for (const auto& lambda : by_value_captures_inside_co_await(code))
        ADD_FAILURE() << e.path().string() << ": a lambda capturing by value inside a co_await: " << lambda;
    }
}

}  // namespace
