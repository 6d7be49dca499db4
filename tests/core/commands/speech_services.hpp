#pragma once

// The remote services of speech and briefings on 127.0.0.1: the vendor's
// backend and the hosted speech function (and the Anthropic API for own-key
// briefings), installed with the test authority as the remote trust, an
// in-memory credential store and a session store over it. The user starts
// logged out and without keys.

#include <memory>
#include <string>
#include <utility>

#include "backend/session.hpp"
#include "http/client.hpp"
#include "settings/secure_store.hpp"
#include "settings/settings.hpp"
#include "support/async.hpp"
#include "support/fake_backend.hpp"
#include "support/fake_speech.hpp"
#include "support/services.hpp"
#include "support/test_certs.hpp"

namespace test_support {

class speech_services {
 public:
  speech_services() : installed_(make()) {}

  void log_in() { store->write(std::string(backend::session::entry_name), backend.token()).value(); }
  void store_key(std::string entry, std::string key) { store->write(entry, key).value(); }

  // Settings that speak through the backend ("server") or the user's own keys.
  settings::Settings settings_for(std::string mode) const {
    settings::Settings s;
    s.aiBackendMode = std::move(mode);
    s.backendBaseUrl = backend.base_url();
    return s;
  }

  std::shared_ptr<secure_store::memory_store> store = std::make_shared<secure_store::memory_store>();
  fake_backend backend;
  fake_speech speech;

 private:
  wiring::services make() {
    wiring::services s;
    s.endpoints.speech = speech.base_url();
    s.endpoints.backend = backend.base_url();
    s.remote = std::make_shared<const http::client>(
        http::client::create(io_.executor(), http::trust::anchor(test_certs().ca_pem)).value());
    s.session = std::make_shared<backend::session::token_store>(store);
    s.credentials = store;
    return s;
  }

  io_thread io_;  // the home of the remote client
  installed_services installed_;
};

}  // namespace test_support
