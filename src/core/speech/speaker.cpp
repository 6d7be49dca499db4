#include "speech/speaker.hpp"

#include <utility>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "app/events.hpp"
#include "route/route.hpp"
#include "speech/tts.hpp"
#include "runtime/runtime.hpp"
#include "text/text.hpp"
#include "wiring/services.hpp"

namespace speech {

namespace {

// Waits until the briefing is over (true) or the game is stopped before
// that (false).
runtime::awaitable<bool> wait_for_briefing(runtime::channel_receiver<std::string>& texts, const BriefingDone& done,
                                           runtime::clock::duration pause) {
  using namespace asio::experimental::awaitable_operators;
  while (!done->load()) {
    if (texts.closed()) co_return false;
    (void)co_await (runtime::sleep_for(pause) || texts.wait_closed());
  }
  co_return true;
}

}  // namespace

runtime::awaitable<void> alert_speaker(lib::app_handle app, std::shared_ptr<lib::SharedSettings> settings,
                                       std::string session_id, runtime::channel_receiver<std::string> texts,
                                       BriefingDone briefing_done) {
  const auto pause = wiring::current()->endpoints.speaker_wait;
  while (auto text = co_await texts.receive()) {
    if (!co_await wait_for_briefing(texts, briefing_done, pause)) co_return;

    if (text::is_blank(*text)) continue;
    // Each alert follows the settings of the moment.
    auto copy = co_await settings->snapshot();
    auto way = co_await route::build(copy, session_id, /*is_test=*/false, route::parts::speech);
    // On the backend without a session the alerts are only shown.
    if (!way.signed_in) continue;

    auto spoken = co_await speak(std::move(way.speech), std::move(*text), app, std::move(copy));
    if (!spoken) lib::emit_log_message(app, "⚠ 인게임 알림 TTS 오류: " + spoken.error());
  }
}

}  // namespace speech
