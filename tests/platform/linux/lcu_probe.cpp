// A GTK module for the League-client functional test (see
// lcu_functional_test.cpp), loaded into the real program. Once the page
// listens to the League-client events it says "listening" on the file
// descriptor $VARNOLOL_PROBE_SIGNAL_FD; once the page has seen the client
// connect (with its summoner and a champion select) and "lcu_status" answers,
// it says "connected"; then it waits for "lcu-disconnected", asks
// "lcu_status" again, writes what it saw as JSON to $VARNOLOL_PROBE_OUT and
// quits from the tray.
//
// Like probe.cpp it links none of the program's code (probe_support.hpp).

#include <fstream>

#include "probe_support.hpp"

namespace {

using namespace probe;

json results = json::object();

// Waits in the page (at most 60 s) until the events include `names`, then
// asks "lcu_status".
constexpr const char* wait_then_status = R"js(
  const until = Date.now() + 60000;
  const seen = () => window.__lcu.map((e) => e.name);
  while (!NAMES.every((n) => seen().includes(n)) && Date.now() < until)
    await new Promise((r) => setTimeout(r, 10));
  return { events: window.__lcu, status: await window.__VARNOLOL__.invoke('lcu_status') };
)js";

std::string waiting_for(const char* names) {
  std::string body = wait_then_status;
  body.replace(body.find("NAMES"), 5, names);
  return body;
}

void after_connect() {
  static const std::string body = waiting_for("['lcu-disconnected']");
  run_js(body.c_str(), [](json r) {
    results["after_disconnect"] = std::move(r);
    const char* out = std::getenv("VARNOLOL_PROBE_OUT");
    std::ofstream(out ? out : "/dev/null") << results.dump(2);
    quit();
  });
}

void listen() {
  run_js(R"js(
    window.__lcu = [];
    for (const name of ['lcu-connected', 'lcu-summoner-info', 'lcu-champ-select', 'lcu-disconnected'])
      await window.__VARNOLOL__.listen(name, (e) => window.__lcu.push({ name, payload: e.payload }));
    return true;
  )js",
         [](json) {
           signal_test("listening");
           static const std::string body = waiting_for("['lcu-connected', 'lcu-summoner-info', 'lcu-champ-select']");
           run_js(body.c_str(), [](json r) {
             results["connected"] = std::move(r);
             signal_test("connected");
             after_connect();
           });
         });
}

}  // namespace

extern "C" G_MODULE_EXPORT void gtk_module_init(gint*, gchar***) { probe::start("lcu probe", listen); }
