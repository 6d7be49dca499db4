// A GTK module for the game functional test (see game_functional_test.cpp),
// loaded into the real program. It records, in the page, every event of a
// game's road and tells the test on the file descriptor
// $VARNOLOL_PROBE_SIGNAL_FD how far the game has come:
//   "listening"  the page listens;
//   "briefed"    the briefing has been published and its speech has started;
//   "alerted"    a dragon alert has been shown and spoken;
//   "ended"      the game has ended.
// After "ended" it watches for 1.5 s more, writes what the page received as
// JSON to $VARNOLOL_PROBE_OUT and quits from the tray.
//
// Like probe.cpp it links none of the program's code (probe_support.hpp).

#include <fstream>

#include "probe_support.hpp"

namespace {

using namespace probe;

// Waits in the page (at most 60 s) until `CONDITION` holds over `window.__game`.
std::string waiting_until(const char* condition) {
  std::string body = R"js(
    const until = Date.now() + 60000;
    const done = (events) => CONDITION;
    while (!done(window.__game) && Date.now() < until) await new Promise((r) => setTimeout(r, 10));
    return done(window.__game);
  )js";
  body.replace(body.find("CONDITION"), 9, condition);
  return body;
}

void step(const char* condition, const char* line, std::function<void()> next) {
  auto body = std::make_shared<std::string>(waiting_until(condition));
  run_js(body->c_str(), [body, line, next](json held) {
    if (held != true) fail(std::string("the game never got to ") + line);
    signal_test(line);
    next();
  });
}

void finish() {
  run_js(R"js(
    await new Promise((r) => setTimeout(r, 1500));
    return window.__game;
  )js",
         [](json events) {
           const char* out = std::getenv("VARNOLOL_PROBE_OUT");
           std::ofstream(out ? out : "/dev/null") << json{{"events", std::move(events)}}.dump(2);
           quit();
         });
}

void listen() {
  run_js(R"js(
    window.__game = [];
    for (const name of ['lcu-connected', 'lcu-game-start', 'lcu-game-end', 'briefing-state', 'players-collected',
                        'win-rate', 'briefing-ready', 'tts-audio-chunk', 'game-alert', 'error-occurred'])
      await window.__VARNOLOL__.listen(name, (e) => window.__game.push({ name, payload: e.payload }));
    return true;
  )js",
         [](json) {
           signal_test("listening");
           step("events.some((e) => e.name === 'briefing-ready') && events.some((e) => e.name === 'tts-audio-chunk')",
                "briefed", [] {
                  step(R"js((() => {
                         const alert = events.findIndex((e) => e.name === 'game-alert' && e.payload.message.startsWith('드래곤'));
                         return alert >= 0 && events.slice(alert).some((e) => e.name === 'tts-audio-chunk');
                       })())js",
                       "alerted", [] { step("events.some((e) => e.name === 'lcu-game-end')", "ended", finish); });
                });
         });
}

}  // namespace

extern "C" G_MODULE_EXPORT void gtk_module_init(gint*, gchar***) { probe::start("game probe", listen); }
