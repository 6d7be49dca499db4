/*
 * Speaks alert texts from a channel one after another, holding them back while the briefing still
 * runs. For each text the loop waits for the done flag, takes a settings snapshot, skips what is
 * not to be voiced and hands the rest to the speech code.
 */
#include "orchestrator/speaker.hpp"

#include <utility>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "lib/events.hpp"
#include "orchestrator/stores.hpp"
#include "orchestrator/tts.hpp"
#include "runtime/runtime.hpp"
#include "text/text.hpp"
#include "wiring/services.hpp"

namespace orchestrator {

namespace {

// Waits until the briefing is over (true) or the game is stopped before
// that (false).
runtime::awaitable<bool> wait_for_briefing(runtime::channel_receiver<std::string>& texts, const BriefingDone& done,
                                           runtime::clock::duration pause) {
  using namespace asio::experimental::awaitable_operators;
  // The flag is tested before the channel, so once the briefing is over, texts left in a closed
  // channel are still spoken. The channel closing also cuts the sleep short.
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
    // Closed before the briefing ended: the text in hand and those still queued are dropped.
    if (!co_await wait_for_briefing(texts, briefing_done, pause)) co_return;

    auto copy = co_await settings->snapshot();
    // In backend mode without a session the alerts are only shown.
    if (copy.aiBackendMode != "direct_key") {
      if (!co_await has_session()) continue;
    }
    if (text::is_blank(*text)) continue;

    auto spoken = co_await tts::speak(session_id, std::move(*text), app, std::move(copy), false);
    // A failed speech is only logged; the loop goes on with the next alert.
    if (!spoken) lib::emit_log_message(app, "⚠ 인게임 알림 TTS 오류: " + spoken.error());
  }
}

}  // namespace orchestrator
