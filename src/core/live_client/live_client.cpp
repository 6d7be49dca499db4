/*
 * Turns one HTTP read of the running game's document into player records. A request goes out over
 * a client that trusts the loopback anchor, the body is parsed leniently, the user's own name and
 * tag are taken from "activePlayer", and each element of "allPlayers" is then turned into a record
 * and compared with that pair. The overload without arguments takes its trust anchor and endpoints
 * from the installed services, so these must be installed before it runs.
 */
#include "live_client/live_client.hpp"

#include <memory>

#include <boost/asio/this_coro.hpp>

#include "json_value/record.hpp"
#include "live_client/document.hpp"
#include "wiring/services.hpp"

namespace live_client {

namespace {

constexpr std::string_view display_name_prefix = "game_character_displayname_";
constexpr std::string_view character_prefix = "Character_";
constexpr std::string_view name_suffix = "_Name";

// Copies both halves, because split_at_hash gives views into the document and the result may
// outlive it.
std::pair<std::string, std::string> split(std::string_view s) {
  auto [name, tag] = split_at_hash(s);
  return {std::string(name), std::string(tag)};
}

// The champion id inside the API's raw champion name.
std::string champion_id(std::string_view raw) {
  // "game_character_displayname_Ahri" gives "Ahri"; "Character_Ahri_Name" gives "Ahri" by the rule
  // below; a name fitting neither form is returned whole.
  if (raw.starts_with(display_name_prefix)) return std::string(raw.substr(display_name_prefix.size()));
  // "Character_Name" (14 bytes) is both prefix and suffix at once; it has no
  // id between them and stays as it is.
  if (raw.size() >= character_prefix.size() + name_suffix.size() && raw.starts_with(character_prefix) &&
      raw.ends_with(name_suffix))
    return std::string(raw.substr(character_prefix.size(), raw.size() - character_prefix.size() - name_suffix.size()));
  return std::string(raw);
}

std::string text_at(const json& v, std::initializer_list<std::string_view> path) {
  const json* at = &v;
  // A missing step makes `at` null, and member() hands null on, so the loop needs no check and
  // ends in the empty text.
  for (auto key : path) at = member(at, key);
  return std::string(text_or_empty(at));
}

util::expected<http::client, std::string> client_trusting(const wiring::services& services,
                                                          const asio::any_io_executor& ex) {
  // Checked first because the anchor is dereferenced below; without one there is no fallback to
  // another trust store.
  if (!services.loopback_trust) return util::unexpected(std::string("no loopback trust anchor installed"));
  // Straight to 127.0.0.1, whatever proxy the environment names.
  return http::client::create(ex, *services.loopback_trust, http::proxy::none);
}

http::request all_game_data_request(const config::endpoints& ep) {
  http::request req;
  req.url = ep.live_client + std::string(all_game_data_path);
  return req;
}

std::optional<json> parse_body(const std::string& body) {
  auto doc = json_value::parse_or_discarded(body);
  // Only a body that fails to parse gives nothing; a body holding the JSON value null is a
  // document like any other.
  if (doc.is_discarded()) return std::nullopt;
  return doc;
}

}  // namespace

std::pair<std::string, std::string> player_name_tag(const json& player) {
  auto id = riot_id_of(player);
  const std::string* name = text(id.game_name);
  const std::string* tag = text(id.tag);
  // Half an ID is not enough: with a name but an empty tag, the next rule is tried instead of
  // returning the name alone.
  if (name && tag && !name->empty() && !tag->empty()) return {*name, *tag};
  if (const std::string* riot_id = text(member(player, "riotId")); riot_id && !riot_id->empty()) return split(*riot_id);
  return split(text_or_empty(member(player, "summonerName")));
}

LivePlayer parse_player(const json& element, const std::pair<std::string, std::string>& active) {
  LivePlayer p;
  std::tie(p.summonerName, p.tagLine) = player_name_tag(element);
  p.champion = champion_id(text_or_empty(member(element, "rawChampionName")));
  const std::string* team = text(member(element, "team"));
  // The default stands in for a missing or non-text team only; a text that is present is kept as
  // it is, even when empty.
  p.team = team ? *team : "ORDER";
  p.position = std::string(normalize_position(text_or_empty(member(element, "position"))));
  p.spell1Name = text_at(element, {"summonerSpells", "summonerSpellOne", "displayName"});
  p.spell2Name = text_at(element, {"summonerSpells", "summonerSpellTwo", "displayName"});
  p.keystoneId = whole_number(member(member(member(&element, "runes"), "keystone"), "id")).value_or(0);
  p.keystoneName = text_at(element, {"runes", "keystone", "displayName"});
  // Either test is enough: name and tag both equal, or the raw "summonerName" equal to the active
  // name alone, which still finds the user when the element's tag cannot be read.
  p.isLocalPlayer = (p.summonerName == active.first && p.tagLine == active.second) ||
                    text_or_empty(member(element, "summonerName")) == active.first;
  return p;
}

std::vector<LivePlayer> parse_all_game_data(const json& document) {
  std::vector<LivePlayer> players;
  const json* all = array(member(document, "allPlayers"));
  if (!all) return players;
  std::pair<std::string, std::string> active;
  // Worked out before the loop, since every element is compared with it; without "activePlayer"
  // both halves stay empty.
  if (const json* a = member(document, "activePlayer")) active = player_name_tag(*a);
  players.reserve(all->size());
  for (const json& element : *all) players.push_back(parse_player(element, active));
  return players;
}

awaitable<std::optional<json>> fetch_all_game_data(const http::client& client, const config::endpoints& ep,
                                                   std::optional<std::chrono::milliseconds> limit) {
  auto req = all_game_data_request(ep);
  // The same limit bounds the connect and the whole exchange; an empty one leaves both without a
  // time-out.
  req.connect_timeout = limit;
  req.timeout = limit;
  auto res = co_await client.send(std::move(req));
  if (!res) co_return std::nullopt;
  co_return parse_body(res->body);
}

awaitable<std::vector<LivePlayer>> read_players(const http::client& client, const config::endpoints& ep) {
  auto req = all_game_data_request(ep);
  auto res = co_await client.send(std::move(req));
  // Unlike fetch_all_game_data, this refuses an error status before parsing, so a JSON error body
  // is not read as a game.
  if (!res || !res->ok()) co_return std::vector<LivePlayer>{};
  auto doc = parse_body(res->body);
  if (!doc) co_return std::vector<LivePlayer>{};
  co_return parse_all_game_data(*doc);
}

util::expected<http::client, std::string> loopback_client(const asio::any_io_executor& ex) {
  return client_trusting(*wiring::current(), ex);
}

awaitable<util::expected<std::vector<LivePlayer>, std::string>> read_players() {
  // Kept in a local because the read below takes the endpoints by reference and uses them across a
  // suspension.
  auto services = wiring::current();
  auto client = client_trusting(*services, co_await asio::this_coro::executor);
  if (!client) co_return util::unexpected(std::move(client.error()));
  co_return co_await read_players(*client, services->endpoints);
}

}  // namespace live_client
