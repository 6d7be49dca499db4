#include "settings/secure_store.hpp"

#include <unicode/utf8.h>

namespace secure_store {

namespace {

constexpr std::size_t max_entry_units = 513;
constexpr std::size_t max_secret_units = 1280;

// Length in UTF-16 code units (an invalid byte counts as one unit).
std::size_t utf16_units(std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::size_t units = 0;
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    units += c > 0xffff ? 2 : 1;
  }
  return units;
}

store_error too_long(std::string_view attribute, std::size_t limit) {
  return {false, "Attribute '" + std::string(attribute) + "' is longer than platform limit of " +
                     std::to_string(limit) + " chars"};
}

// The store in place before one is installed.
class no_store : public credential_store {
 public:
  util::expected<std::string, store_error> read(std::string_view) override { return util::unexpected(error()); }
  util::expected<void, store_error> write(std::string_view, std::string_view) override {
    return util::unexpected(error());
  }
  util::expected<void, store_error> remove(std::string_view) override { return util::unexpected(error()); }

 private:
  static store_error error() {
    return {false, "Couldn't access platform secure storage: no credential store is available"};
  }
};

std::mutex install_mutex;
std::shared_ptr<credential_store>& current() {
  static std::shared_ptr<credential_store> store = std::make_shared<no_store>();
  return store;
}

}  // namespace

std::optional<store_error> check_entry(std::string_view entry) {
  if (utf16_units(entry) > max_entry_units) return too_long("user", max_entry_units);
  return std::nullopt;
}

std::optional<store_error> check_secret(std::string_view secret) {
  if (utf16_units(secret) > max_secret_units) return too_long("password encoded as UTF-16", 2 * max_secret_units);
  return std::nullopt;
}

util::expected<std::string, store_error> memory_store::read(std::string_view entry) {
  if (auto e = check_entry(entry)) return util::unexpected(std::move(*e));
  std::lock_guard lock(m_);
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

void install(std::shared_ptr<credential_store> store) {
  std::lock_guard lock(install_mutex);
  current() = store ? std::move(store) : std::make_shared<no_store>();
}

std::shared_ptr<credential_store> installed() {
  std::lock_guard lock(install_mutex);
  return current();
}

std::string get_key(std::string_view entry) {
  auto secret = installed()->read(entry);
  return secret ? std::move(*secret) : std::string();
}

bool is_api_key_account(std::string_view account) {
  return account == "riot_key" || account == "anthropic_key" || account == "humelo_key";
}

util::expected<std::string, std::string> get_api_key(std::string_view account) {
  if (!is_api_key_account(account)) return util::unexpected(std::string(refused_account_text));
  return get_key(account);
}

util::expected<void, std::string> set_api_key(std::string_view account, std::string_view value) {
  if (!is_api_key_account(account)) return util::unexpected(std::string(refused_account_text));
  auto r = installed()->write(account, value);
  if (!r) return util::unexpected(std::move(r.error().message));
  return {};
}

util::expected<void, std::string> delete_api_key(std::string_view account) {
  if (!is_api_key_account(account)) return util::unexpected(std::string(refused_account_text));
  auto r = installed()->remove(account);
  if (!r) return util::unexpected(std::move(r.error().message));
  return {};
}

}  // namespace secure_store
