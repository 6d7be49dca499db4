#pragma once

// The hosted speech function on 127.0.0.1 (HTTPS, test authority): POST
// "/functions/v1/tts-synthesize-v1". A request without "Authorization:
// Bearer {key}" gets 401; the others are answered by a function of the
// chunk text (the body's "text"), by default 200 with audio_for(text) at
// once. The answer's delay lets chunks finish out of order.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_http_server.hpp"

namespace test_support {

class fake_speech {
 public:
  static constexpr std::string_view path = "/functions/v1/tts-synthesize-v1";

  using answer_fn = std::function<reply(const std::string& text, const recorded_request& req)>;

  explicit fake_speech(std::string api_key = "humelo-test-key");

  std::string base_url() const { return server_.base_url(); }
  fake_http_server& server() { return server_; }

  void answer_with(answer_fn f);
  // Every chunk answered with its default audio after `delay`.
  void delay_each(std::chrono::milliseconds delay);

  std::vector<recorded_request> requests() const { return server_.requests(); }

  // Stand-in audio for a chunk: "RIFF" followed by the chunk's text.
  static std::string audio_for(std::string_view text);
  // 200 with audio_for(text).
  static reply audio(std::string_view text);

 private:
  std::string api_key_;
  std::mutex m_;
  answer_fn answer_;
  // Last, so that it stops answering before what it answers with goes.
  fake_http_server server_;
};

}  // namespace test_support
