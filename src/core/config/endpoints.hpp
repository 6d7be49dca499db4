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
  // Asking for a login code and verifying it: the whole exchange each.
  std::chrono::milliseconds login_timeout{10'000};
  // Logging out: the whole exchange. The session ends on this side at the
  // latest then, whatever the backend does.
  std::chrono::milliseconds logout_timeout{10'000};

  // The update check: this long after start-up, one request to the
  // backend's "/v1/version", the whole exchange within the time-out.
  std::chrono::milliseconds update_check_delay{2'000};
  std::chrono::milliseconds update_check_timeout{5'000};
  // The update download: the whole exchange, body included. A download
  // that stalls ends here at the latest.
  std::chrono::milliseconds update_download_timeout{300'000};
  // Sent with the update download: the vendor's web site (its root address)
  // as the Referer, and a browser's User-Agent.
  std::string site = "https://varno.lol/";
  std::string download_user_agent =
      "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0.0.0 "
      "Safari/537.36";

  // The hosted speech function; connect time-out only, as for the backend.
  std::string speech = "https://speech.varno.lol";
  std::chrono::milliseconds speech_connect_timeout{10'000};

  // The game's Live Client Data API on this machine. The alert loop's and
  // the briefing's reads carry no time-out: aborting the reading task ends a
  // read that hangs.
  std::string live_client = "https://127.0.0.1:2999";
  // The page's gold comparison asks every 10 s whatever became of its last
  // request; so that requests to a game that stopped answering do not pile
  // up, each one gives up after this (connect and the whole exchange alike).
  std::chrono::milliseconds gold_diff_timeout{3'000};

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

  // The pauses of one game's tasks. A briefing reads the Live Client Data
  // up to 20 times this far apart until the ten players are listed; the
  // alert loop reads it again this long after each reading; the alert
  // speaker looks this often whether the briefing is over.
  std::chrono::milliseconds live_players_poll{2'000};
  std::chrono::milliseconds alert_poll{3'000};
  std::chrono::milliseconds speaker_wait{500};

  static const endpoints& defaults();

  // `riot` with its route filled in.
  std::string riot_base(std::string_view route) const;

  bool operator==(const endpoints&) const = default;
};

}  // namespace config
