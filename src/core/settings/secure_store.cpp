/*
 * Applies the size limits, keeps the in-memory store and fetches secrets through the installed
 * store. Each memory_store call checks sizes before it takes the mutex, so an over-long name fails
 * as too long rather than as not found, and the map never holds an oversized entry.
 */
#include "settings/secure_store.hpp"

#include "text/text.hpp"
#include "wiring/services.hpp"

namespace secure_store {

namespace {

// Counted in UTF-16 code units, not bytes: a Hangul syllable is three bytes in UTF-8 but one unit
// here.
constexpr std::size_t max_entry_units = 513;
constexpr std::size_t max_secret_units = 1280;

store_error too_long(std::string_view attribute, std::size_t limit) {
  return {false, "Attribute '" + std::string(attribute) + "' is longer than platform limit of " +
                     std::to_string(limit) + " chars"};
}

}  // namespace

std::optional<store_error> check_entry(std::string_view entry) {
  if (text::utf16_length(entry) > max_entry_units) return too_long("user", max_entry_units);
  return std::nullopt;
}

std::optional<store_error> check_secret(std::string_view secret) {
  // The check compares code units while the message gives the size in bytes, two per unit: 2 *
  // 1280 = 2560.
  if (text::utf16_length(secret) > max_secret_units) return too_long("password encoded as UTF-16", 2 * max_secret_units);
  return std::nullopt;
}

util::expected<std::string, store_error> memory_store::read(std::string_view entry) {
  if (auto e = check_entry(entry)) return util::unexpected(std::move(*e));
  std::lock_guard lock(m_);
  // The map's transparent std::less<> lets find take the string_view without building a string.
  auto it = entries_.find(entry);
  if (it == entries_.end()) return util::unexpected(store_error{true, std::string(not_found_text)});
  return it->second;
}

util::expected<void, store_error> memory_store::write(std::string_view entry, std::string_view secret) {
  if (auto e = check_entry(entry)) return util::unexpected(std::move(*e));
  if (auto e = check_secret(secret)) return util::unexpected(std::move(*e));
  std::lock_guard lock(m_);
  entries_.insert_or_assign(std::string(entry), std::string(secret));
  return {};
}

util::expected<void, store_error> memory_store::remove(std::string_view entry) {
  if (auto e = check_entry(entry)) return util::unexpected(std::move(*e));
  std::lock_guard lock(m_);
  auto it = entries_.find(entry);
  if (it == entries_.end()) return util::unexpected(store_error{true, std::string(not_found_text)});
  entries_.erase(it);
  return {};
}

std::shared_ptr<credential_store> installed() {
  return wiring::require(&wiring::services::credentials, "credential store");
}

// Calls the store directly on the current thread, so a caller must already be on the store's
// thread.
std::string get_key(std::string_view entry) {
  auto secret = installed()->read(entry);
  return secret ? std::move(*secret) : std::string();
}

}  // namespace secure_store
