#pragma once

// The desktop's credential store: the freedesktop Secret Service (GNOME
// Keyring, KWallet) through libsecret. One item per entry, with the
// attributes service="lol.varno.desktop" and account=<entry>, stored in the
// default collection. There is no fallback to a file: when no Secret
// Service can be reached, reads fail (and read as "") and writes fail.

#include <memory>

#include "settings/secure_store.hpp"

namespace platform {

std::shared_ptr<secure_store::credential_store> make_secret_service_store();

}  // namespace platform
