#pragma once

// The alert speaker of one game: speaks the in-game alert texts one after
// another, in the order the alert loop queued them, once the game's briefing
// is over, so that alert speech never runs ahead of the briefing's own.
//
// It ends when the alert loop's channel is closed and empty. While the
// briefing is not over it also watches the channel: a game stopped before
// its briefing ended (the channel closes, the flag can no longer be set)
// ends the speaker without a word. Once the flag is set, what is queued is
// spoken even after the channel has closed.

#include <memory>
#include <string>

#include "app/app.hpp"
#include "app/shared_settings.hpp"
#include "speech/briefing_done.hpp"
#include "runtime/asio.hpp"
#include "runtime/channel.hpp"

namespace speech {

// The task body. Looks at the flag every `endpoints.speaker_wait` of the
// installed services.
runtime::awaitable<void> alert_speaker(lib::app_handle app, std::shared_ptr<lib::SharedSettings> settings,
                                       std::string session_id, runtime::channel_receiver<std::string> texts,
                                       BriefingDone briefing_done);

}  // namespace speech
