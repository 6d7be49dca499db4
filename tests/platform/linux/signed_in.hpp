// The user signed in to a backend, for the functional tests that need it: the
// session token in a private keyring on this session bus, and a settings file
// in `home` naming the backend.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "functional_support.hpp"
#include "secret_store.hpp"
#include "settings/settings.hpp"

namespace functional {

// False when the keyring did not start or did not take the token.
inline bool sign_in(const fs::path& keyring_dir, const fs::path& home, const std::string& token,
                    const std::string& backend_url) {
  if (!start_keyring(keyring_dir)) return false;
  if (!platform::make_secret_service_store()->write("session_token", token)) return false;
  settings::Settings s;
  s.backendBaseUrl = backend_url;
  fs::create_directories(home / ".varnolol");
  std::ofstream(home / ".varnolol" / "settings.json") << s.serialize_pretty();
  return true;
}

}  // namespace functional
