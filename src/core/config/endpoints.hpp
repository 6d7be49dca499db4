#pragma once

// The product's configuration of the outside world: every remote address and
// every time-out of the program, in one table. The program starts from
// `endpoints::defaults()`; tests hand clients a table with loopback addresses
// and short time-outs.

#include <chrono>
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
  // Per request: a hung connect or exchange counts as a failed request.
  std::chrono::milliseconds riot_connect_timeout{10'000};
  std::chrono::milliseconds riot_timeout{30'000};

  // Anthropic Messages API. No whole-exchange time-out: a game end aborts a
  // hung request.
  std::string anthropic = "https://api.anthropic.com";
  std::chrono::milliseconds anthropic_connect_timeout{10'000};

  // The vendor's backend (accounts, version, and the default of the
  // setting backendBaseUrl). Briefing, speech and player requests go to the
  // setting's address with this connect time-out and no whole-exchange one.
  std::string backend = "https://api.varno.lol";
  std::chrono::milliseconds backend_connect_timeout{10'000};

  // The hosted speech function; connect time-out only, as for the backend.
  std::string speech = "https://speech.varno.lol";
  std::chrono::milliseconds speech_connect_timeout{10'000};

  // The game's Live Client Data API on this machine. Its reads carry no
  // time-out: aborting the reading task ends a read that hangs.
  std::string live_client = "https://127.0.0.1:2999";
  // The page's gold comparison asks every 10 s; a game that stopped
  // answering must not pile requests up, so each one gives up after this
  // (connect and the whole exchange alike).
  std::chrono::milliseconds gold_diff_timeout{3'000};

  static const endpoints& defaults();

  // `riot` with its route filled in.
  std::string riot_base(std::string_view route) const;
};

}  // namespace config
