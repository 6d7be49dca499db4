/*
 * Checks the bearer key of a request, takes the chunk text out of its JSON body and lets the
 * current answer function build the reply.
 */
#include "support/fake_speech.hpp"

#include <nlohmann/json.hpp>

namespace test_support {

fake_speech::fake_speech(std::string api_key)
    : api_key_(std::move(api_key)),
      answer_([](const std::string& text, const recorded_request&) { return audio(text); }) {
  server_.route(std::string(path), [this](const recorded_request& req) {
    if (req.header("Authorization") != "Bearer " + api_key_) {
      reply refused = reply::json(R"({"error":"unauthorized"})", 401);
      refused.reason = "Unauthorized";
      return refused;
    }
    // Malformed JSON gives a discarded value instead of an exception, so it reaches the answer
    // function as an empty text.
    const auto body = nlohmann::json::parse(req.body, nullptr, false);
    std::string text;
    if (body.is_object() && body.contains("text") && body["text"].is_string()) text = body["text"].get<std::string>();
    answer_fn f;
    {
      // Copied under the lock and called after its release, so the function may take its time or
      // call answer_with itself without blocking on m_.
      std::lock_guard lock(m_);
      f = answer_;
    }
    return f(text, req);
  });
}

void fake_speech::answer_with(answer_fn f) {
  std::lock_guard lock(m_);
  answer_ = std::move(f);
}

void fake_speech::delay_each(std::chrono::milliseconds delay) {
  answer_with([delay](const std::string& text, const recorded_request&) {
    reply r = audio(text);
    r.delay = delay;
    return r;
  });
}

std::string fake_speech::audio_for(std::string_view text) { return "RIFF" + std::string(text); }

reply fake_speech::audio(std::string_view text) {
  reply r;
  r.headers = {{"Content-Type", "audio/wav"}};
  r.body = audio_for(text);
  return r;
}

}  // namespace test_support
