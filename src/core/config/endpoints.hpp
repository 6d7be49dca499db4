#pragma once

// The product's configuration of the outside world: every remote address and
// every time-out of the program, in one table. The program starts from
// `endpoints::defaults()`; tests hand clients a table with loopback addresses
// and short time-outs.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace config {

struct endpoints {
  // Data Dragon (champion and item data, item icons).
  std::string ddragon = "https://ddragon.leagueoflegends.com";
  std::chrono::milliseconds ddragon_connect_timeout{10'000};
  std::chrono::milliseconds ddragon_timeout{30'000};

  // Riot Games Web API; "{route}" is replaced by the platform ("kr") or the
  // regional cluster ("asia"). A base without it serves every route.
  std::string riot = "https://{route}.api.riotgames.com";

  // Anthropic Messages API.
  std::string anthropic = "https://api.anthropic.com";

  // The vendor's backend (accounts, version, and the default of the
  // setting backendBaseUrl).
  std::string backend = "https://api.varno.lol";

  // The hosted speech function.
  std::string speech = "https://speech.varno.lol";

  // The game's Live Client Data API on this machine.
  std::string live_client = "https://127.0.0.1:2999";

  // The League client's local API (its address and password come from its
  // lockfile). It answers at once or not at all: these only keep a client
  // that hangs from holding the watcher for ever. `lcu_connect_timeout`
  // bounds TCP, TLS and the WebSocket's opening handshake; `lcu_timeout` a
  // whole REST exchange.
  std::chrono::milliseconds lcu_connect_timeout{10'000};
  std::chrono::milliseconds lcu_timeout{10'000};

  // The root certificate the loopback services (League client, Live Client
  // Data) chain to, as a PEM file; empty: the one built into the program.
  std::filesystem::path loopback_ca;

  static const endpoints& defaults();

  // `riot` with its route filled in.
  std::string riot_base(std::string_view route) const;

  bool operator==(const endpoints&) const = default;
};

}  // namespace config
