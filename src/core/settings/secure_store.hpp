#pragma once

// The credential store that keeps the user's service keys and the session
// token, one secret text per entry name, all under the service name
// "lol.varno.desktop". Core code sees only the interface below; the store in
// use is the one of the installed services (the Secret Service in the
// program, a memory_store in tests). Nothing here logs, and no secret ever
// appears in an error text.
//
// The store may take long to answer, or never answer (a locked keyring waits
// for the user's password): the program calls it only on its own thread,
// runtime::store_thread(), through `on_store_thread` or `store_call`, one call
// at a time in the order asked.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/serial_thread.hpp"
#include "util/expected.hpp"

namespace secure_store {

inline constexpr std::string_view service_name = "lol.varno.desktop";

// The store's own description of a failure; `not_found` tells a missing
// entry apart from every other failure.
struct store_error {
  bool not_found = false;
  std::string message;
};

inline constexpr std::string_view not_found_text = "No matching entry found in secure storage";

class credential_store {
 public:
  virtual ~credential_store() = default;
  // The secret of `entry`, or an error (not_found when there is none).
  virtual util::expected<std::string, store_error> read(std::string_view entry) = 0;
  // Creates the entry or replaces its secret.
  virtual util::expected<void, store_error> write(std::string_view entry, std::string_view secret) = 0;
  // Removes the entry; not_found when there is none.
  virtual util::expected<void, store_error> remove(std::string_view entry) = 0;
};

// The size limits every store applies, so that what one store accepts the
// others accept too: an entry name of at most 513 UTF-16 code units and a
// secret of at most 1,280 (2,560 bytes as UTF-16). The error for a name or
// secret over its limit, or none.
std::optional<store_error> check_entry(std::string_view entry);
std::optional<store_error> check_secret(std::string_view secret);

// A store in memory, with the same limits and texts as the real one.
class memory_store : public credential_store {
 public:
  util::expected<std::string, store_error> read(std::string_view entry) override;
  util::expected<void, store_error> write(std::string_view entry, std::string_view secret) override;
  util::expected<void, store_error> remove(std::string_view entry) override;

 private:
  std::mutex m_;
  std::map<std::string, std::string, std::less<>> entries_;
};

// The installed services' store.
std::shared_ptr<credential_store> installed();

// The secret of `entry`, read afresh each time; "" when there is none and on
// every failure. For the briefing pipeline ("riot_key", "anthropic_key",
// "humelo_key").
std::string get_key(std::string_view entry);

// Runs `f` on the store's thread and resumes the calling task with its result
// (see runtime::run_on). A write is given a short while at exit.
template <class F>
auto on_store_thread(F f, runtime::at_exit e = runtime::at_exit::drop) {
  return runtime::run_on(runtime::store_thread(), std::move(f), e);
}

// `f` as a call of the store's thread, for a command answered from there.
template <class T>
runtime::serial_call<T> store_call(std::function<T()> f, runtime::at_exit e = runtime::at_exit::drop) {
  return {&runtime::store_thread(), std::move(f), e};
}

}  // namespace secure_store
