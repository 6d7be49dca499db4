#pragma once

// The answers of one route of a fake service: scripted replies, one per
// request in arrival order, then a standing answer for every later request.
// Safe to change from the test while the fake's thread answers.

#include <deque>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "support/fake_http_server.hpp"

namespace test_support {

class scripted_route {
 public:
  explicit scripted_route(fake_http_server::handler standing) : standing_(std::move(standing)) {}

  // The next requests get these replies, in order; later ones the standing answer.
  void script(std::vector<reply> replies) {
    std::lock_guard lock(m_);
    queue_.assign(std::make_move_iterator(replies.begin()), std::make_move_iterator(replies.end()));
  }
  // Every request from now on, in place of any script.
  void serve(fake_http_server::handler h) {
    std::lock_guard lock(m_);
    queue_.clear();
    standing_ = std::move(h);
  }
  void serve(reply r) {
    serve([r = std::move(r)](const recorded_request&) { return r; });
  }

  reply answer(const recorded_request& req) {
    fake_http_server::handler h;
    {
      std::lock_guard lock(m_);
      if (!queue_.empty()) {
        reply r = std::move(queue_.front());
        queue_.pop_front();
        return r;
      }
      h = standing_;
    }
    return h(req);
  }

 private:
  std::mutex m_;
  std::deque<reply> queue_;
  fake_http_server::handler standing_;
};

}  // namespace test_support
