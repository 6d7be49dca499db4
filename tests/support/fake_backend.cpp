#include "support/fake_backend.hpp"

#include <stdexcept>

namespace test_support {

fake_backend::fake_backend(std::string token, fake_http_server::tls mode) : token_(std::move(token)), server_(mode) {
  route(players, [](const recorded_request&) { return reply::json("[]"); });
  route(briefing, [](const recorded_request&) { return reply::json(R"({"text":"브리핑"})"); });
  route(speak, [](const recorded_request&) { return reply::json(R"({"segments":[]})"); });
}

void fake_backend::route(std::string_view path, fake_http_server::handler standing, auth check) {
  auto r = std::make_shared<scripted_route>(std::move(standing));
  routes_[std::string(path)] = r;
  server_.route(std::string(path), [this, r, check](const recorded_request& req) {
    if (check == auth::bearer && req.header("Authorization") != "Bearer " + token_) {
      reply refused = reply::json(R"({"message":"invalid session"})", 401);
      refused.reason = "Unauthorized";
      return refused;
    }
    return r->answer(req);
  });
}

scripted_route& fake_backend::at(std::string_view path) {
  auto it = routes_.find(path);
  if (it == routes_.end()) throw std::logic_error("fake_backend has no route " + std::string(path));
  return *it->second;
}

void fake_backend::script(std::string_view path, std::vector<reply> replies) { at(path).script(std::move(replies)); }
void fake_backend::serve(std::string_view path, reply r) { at(path).serve(std::move(r)); }
void fake_backend::serve(std::string_view path, fake_http_server::handler h) { at(path).serve(std::move(h)); }

std::vector<recorded_request> fake_backend::requests(std::string_view path) const {
  std::vector<recorded_request> out;
  for (auto& r : server_.requests())
    if (r.path == path) out.push_back(std::move(r));
  return out;
}

}  // namespace test_support
