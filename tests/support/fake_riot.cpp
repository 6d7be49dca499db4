/*
 * Answers HTTP requests from per-path lists of replies and keeps a record of each for later
 * questions about count, timing and overlap. One catch-all route hands every request to the shared
 * state, which checks the token, picks the reply, adds the latency and stores the record, all
 * under one mutex. The tests' calls take the same mutex, so scripts and latency can change while
 * requests arrive.
 */
#include "support/fake_riot.hpp"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>

namespace test_support {

struct fake_riot::state {
  std::string api_key;
  mutable std::mutex m;
  mutable std::condition_variable arrived;
  std::map<std::string, std::vector<reply>, std::less<>> scripts;
  std::map<std::string, std::size_t, std::less<>> served;  // per path
  std::chrono::milliseconds latency{0};
  std::vector<request_record> records;
  std::vector<clock::time_point> answered_at;  // per record; max() for never

  reply serve(const recorded_request& req) {
    const auto now = clock::now();
    std::lock_guard lock(m);
    reply r;
    const auto token = req.header("X-Riot-Token");
    // A missing token also differs from the key. The check comes first, so a refused request uses
    // up no scripted reply.
    if (token != api_key) {
      r = reply::json(R"({"status":{"message":"Unauthorized","status_code":401}})", 401);
    } else if (auto it = scripts.find(req.path); it != scripts.end() && !it->second.empty()) {
      auto& n = served[req.path];
      // With two replies, requests get index 0, 1, 1 and so on. The branch condition rules out an
      // empty list, which would make size() - 1 wrap around.
      r = it->second[std::min(n, it->second.size() - 1)];
      ++n;
    } else {
      r = reply::json(R"({"status":{"message":"Data not found","status_code":404}})", 404);
    }
    r.delay += latency;

    // With a latency of 50 ms, a request at 0 ms is due at 50; one at 20 ms finds it busy and
    // records 2 in flight.
    const std::size_t busy = static_cast<std::size_t>(
        std::count_if(answered_at.begin(), answered_at.end(), [&](clock::time_point t) { return t > now; }));
    records.push_back({req.target, req.path, token, now, busy + 1});
    // Must stay in step with records. Any kind but a full answer counts as in flight for good.
    answered_at.push_back(r.how == reply::kind::answer ? now + r.delay : clock::time_point::max());
    arrived.notify_all();
    return r;
  }
};

fake_riot::fake_riot(std::string api_key) : s_(std::make_shared<state>()) {
  s_->api_key = std::move(api_key);
  // The handler shares ownership of the state, so it does not depend on this object's members.
  server_.route("*", [s = s_](const recorded_request& req) { return s->serve(req); });
}

fake_riot::~fake_riot() = default;

std::string fake_riot::riot_base() const { return server_.base_url() + "/{route}"; }

const std::string& fake_riot::api_key() const { return s_->api_key; }

void fake_riot::answer(std::string path, reply r) { script(std::move(path), {std::move(r)}); }

void fake_riot::script(std::string path, std::vector<reply> replies) {
  std::lock_guard lock(s_->m);
  // Starts the new list at its first reply; it must precede the move of path.
  s_->served.erase(path);
  s_->scripts[std::move(path)] = std::move(replies);
}

void fake_riot::set_latency(std::chrono::milliseconds latency) {
  std::lock_guard lock(s_->m);
  s_->latency = latency;
}

std::vector<fake_riot::request_record> fake_riot::requests() const {
  std::lock_guard lock(s_->m);
  return s_->records;
}

std::size_t fake_riot::count(std::string_view path) const {
  std::lock_guard lock(s_->m);
  return static_cast<std::size_t>(
      std::count_if(s_->records.begin(), s_->records.end(), [&](const auto& r) { return r.path == path; }));
}

std::size_t fake_riot::peak_in_flight() const {
  std::lock_guard lock(s_->m);
  std::size_t peak = 0;
  for (const auto& r : s_->records) peak = std::max(peak, r.in_flight);
  return peak;
}

std::optional<fake_riot::clock::duration> fake_riot::smallest_gap() const {
  std::lock_guard lock(s_->m);
  std::optional<clock::duration> gap;
  // Arrivals at 0, 30 and 40 ms give 10 ms.
  for (std::size_t i = 1; i < s_->records.size(); ++i) {
    const auto d = s_->records[i].started - s_->records[i - 1].started;
    if (!gap || d < *gap) gap = d;
  }
  return gap;
}

bool fake_riot::wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(s_->m);
  return s_->arrived.wait_for(lock, timeout, [&] { return s_->records.size() >= n; });
}

}  // namespace test_support
