/*
 * Reads, writes and removes credentials through libsecret's blocking calls, so the calling thread
 * waits until the service answers. Each operation checks its input before any call goes out, then
 * finds the item by one shared schema and its service and account attributes. Failures made here
 * carry a flag that is true only when no item matched, so a caller can tell an absent entry from a
 * failing store.
 */
#include "secret_store.hpp"

#include <string>
#include <string_view>

#include <libsecret/secret.h>

namespace platform {

namespace {

using secure_store::store_error;

// Static, so the pointer stays valid for every call. With SECRET_SCHEMA_NONE the schema name takes
// part in matching: renaming it, or an attribute, would leave stored items unfound.
const SecretSchema* schema() {
  static const SecretSchema s = {
      "lol.varno.desktop.Credential",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
  };
  return &s;
}

const std::string& service() {
  static const std::string s(secure_store::service_name);
  return s;
}

// Takes ownership of `error`. Errors that mean "no Secret Service to talk
// to" get their own wording; GLib's messages name no secret.
store_error describe(GError* error) {
  // Every G_IO_ERROR counts as unreachable, but only the listed D-Bus codes do:
  // G_DBUS_ERROR_ACCESS_DENIED, for one, gets the "failure" wording.
  const bool unreachable =
      error->domain == G_IO_ERROR ||
      (error->domain == G_DBUS_ERROR &&
       (error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NO_REPLY ||
        error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER || error->code == G_DBUS_ERROR_TIMEOUT ||
        error->code == G_DBUS_ERROR_TIMED_OUT || error->code == G_DBUS_ERROR_SPAWN_EXEC_FAILED ||
        error->code == G_DBUS_ERROR_SPAWN_CHILD_EXITED || error->code == G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND ||
        error->code == G_DBUS_ERROR_DISCONNECTED));
  std::string text = unreachable ? "Couldn't access platform secure storage: " : "Platform secure storage failure: ";
  text += error->message ? error->message : "unknown error";
  g_error_free(error);
  return {false, std::move(text)};
}

store_error bad_text(const char* what) {
  return {false, std::string("Platform secure storage failure: ") + what + " contains a NUL character"};
}

// libsecret takes C strings, which end at the first NUL: an entry "a\0b" would address the item of
// "a", and a secret would be stored cut short.
bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

class secret_service_store final : public secure_store::credential_store {
 public:
  util::expected<std::string, store_error> read(std::string_view entry) override {
    if (auto e = secure_store::check_entry(entry)) return util::unexpected(std::move(*e));
    if (has_nul(entry)) return util::unexpected(bad_text("the entry name"));
    const std::string account(entry);
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", service().c_str(), "account",
                                                account.c_str(), nullptr);
    // A null result alone is ambiguous, so the error is tested first; null without an error means
    // that nothing matched.
    if (error) return util::unexpected(describe(error));
    if (!secret) return util::unexpected(store_error{true, std::string(secure_store::not_found_text)});
    std::string out(secret);
    secret_password_free(secret);
    // Checked over the full length as UTF-8, since another program may have written the item; an
    // empty secret passes.
    if (!g_utf8_validate(out.data(), static_cast<gssize>(out.size()), nullptr))
      return util::unexpected(store_error{false, "Platform secure storage failure: the stored secret is not text"});
    return out;
  }

  util::expected<void, store_error> write(std::string_view entry, std::string_view secret) override {
    if (auto e = secure_store::check_entry(entry)) return util::unexpected(std::move(*e));
    if (auto e = secure_store::check_secret(secret)) return util::unexpected(std::move(*e));
    if (has_nul(entry)) return util::unexpected(bad_text("the entry name"));
    if (has_nul(secret)) return util::unexpected(bad_text("the secret"));
    const std::string account(entry);
    const std::string password(secret);
    // The label is for display in keyring tools, such as "token.lol.varno.desktop" for the entry
    // "token"; lookups go by the attributes alone.
    const std::string label = account + "." + service();
    GError* error = nullptr;
    // An item with the same attributes in the default collection is replaced, so writing an entry
    // twice updates it.
    gboolean ok =
        secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), password.c_str(), nullptr,
                                   &error, "service", service().c_str(), "account", account.c_str(), nullptr);
    if (error) return util::unexpected(describe(error));
    if (!ok) return util::unexpected(store_error{false, "Platform secure storage failure: the secret was not stored"});
    return {};
  }

  util::expected<void, store_error> remove(std::string_view entry) override {
    if (auto e = secure_store::check_entry(entry)) return util::unexpected(std::move(*e));
    if (has_nul(entry)) return util::unexpected(bad_text("the entry name"));
    const std::string account(entry);
    GError* error = nullptr;
    gboolean removed = secret_password_clear_sync(schema(), nullptr, &error, "service", service().c_str(), "account",
                                                  account.c_str(), nullptr);
    if (error) return util::unexpected(describe(error));
    // FALSE without an error means there was nothing to remove, so a second removal of the same
    // entry reports not found.
    if (!removed) return util::unexpected(store_error{true, std::string(secure_store::not_found_text)});
    return {};
  }
};

}  // namespace

std::shared_ptr<secure_store::credential_store> make_secret_service_store() {
  return std::make_shared<secret_service_store>();
}

}  // namespace platform
