#pragma once

// The user's settings: one plain record with its defaults, its JSON writers
// (declaration order) and its readers (object by key or array by position).
// The file that holds it is settings_file.hpp.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "json_value/json_value.hpp"

namespace settings {

using json = json_value::json;
template <class T>
using result = json_value::result<T>;

using PromptMap = std::unordered_map<std::string, std::string>;

// The built-in prompt template of each analysis mode ("mode1", "mode2",
// "mode4"), as a fresh map.
PromptMap default_prompts();

// The layout version written by this program.
inline constexpr std::uint32_t current_version = 7;

// Which analysis modes run, always in the order mode1, mode2, mode4.
struct Modes {
  bool mode1 = true;
  bool mode2 = false;
  bool mode4 = false;

  bool operator==(const Modes&) const = default;

  static const json_value::schema<Modes>& json_schema();
  // 1-based field number of a key, or none.
  static std::optional<std::size_t> field_index(std::string_view key);
  static result<Modes> visit_map_owned(json&& object);
  static result<Modes> visit_seq_owned(json&& array);
  static result<Modes> visit_map_borrowed(const json& object);
  static result<Modes> visit_seq_borrowed(const json& array);

  std::string serialize_compact() const { return json_value::write_compact(*this); }
  std::string serialize_pretty() const { return json_value::write_pretty(*this); }
  json to_value() const { return json_value::to_value(*this); }
};

// One item-purchase alert. Readers also accept "item_id" and "item_name".
// The default-constructed rule is the per-rule default (scope "laner"); the
// default record's list holds two rules with scope "team".
struct ItemAlertRule {
  std::int64_t itemId = 3157;  // -1: every core item, -2: every heal item
  std::string itemName = "존야의 모래시계";
  std::string scope = "laner";  // "team": any enemy; otherwise the lane opponent
  bool enabled = true;

  bool operator==(const ItemAlertRule&) const = default;

  static ItemAlertRule defaults() { return {}; }

  static const json_value::schema<ItemAlertRule>& json_schema();
  static std::optional<std::size_t> field_index(std::string_view key);
  static result<ItemAlertRule> visit_map_owned(json&& object);
  static result<ItemAlertRule> visit_seq_owned(json&& array);
  static result<ItemAlertRule> visit_map_borrowed(const json& object);
  static result<ItemAlertRule> visit_seq_borrowed(const json& array);
  static result<std::vector<ItemAlertRule>> read_list_owned(json&& array);
  static result<std::vector<ItemAlertRule>> read_list_arg(const json& array);

  std::string serialize_compact() const { return json_value::write_compact(*this); }
  std::string serialize_pretty() const { return json_value::write_pretty(*this); }
  json to_value() const { return json_value::to_value(*this); }
};

// The two rules of the default record (and of the oldest migration).
std::vector<ItemAlertRule> default_item_rules();

// The vendor's backend base address, the default of backendBaseUrl.
std::string default_backend_base_url();

// The whole configuration. A default-constructed record is the default
// record. Field names are the JSON keys; declaration order is write order.
struct Settings {
  std::string aiBackendMode = "server";  // "direct_key": the user's own keys
  std::string backendBaseUrl = default_backend_base_url();
  Modes modes;
  std::string ttsProvider = "elevenlabs";
  std::string humeloVoice = "핑크캣";
  std::string humeloEmotion = "neutral";
  std::string elevenlabsVoiceId = "1W00IGEmNmwmsDeYy7ag";
  float ttsSpeed = 1.0f;
  std::int32_t ttsPitch = 0;
  float ttsVolume = 1.0f;
  std::uint32_t gameCount = 5;
  std::uint32_t briefingMaxWords = 150;
  std::string briefingLanguage = "한국어";
  std::string customInstructions;
  std::string region = "kr";
  PromptMap prompts = default_prompts();
  std::vector<ItemAlertRule> itemAlertRules = default_item_rules();
  bool alertControlWard = true;
  std::string alertControlWardScope = "laner";
  bool alertObjectiveTimer = true;
  std::uint32_t objectiveTimerWarnMinutes = 2;
  bool alertInhibitorTimer = true;
  std::uint32_t inhibitorTimerWarnSeconds = 30;
  bool alertHealCounter = true;
  std::uint32_t healCounterThreshold = 2;
  bool alertLaneGap = true;
  std::uint32_t levelGapThreshold = 2;
  std::uint32_t csGapThreshold = 30;
  bool alertGlobalUlt = true;
  bool alertRoaming = true;
  std::string alertRoamingScope = "utility";
  std::unordered_map<std::string, bool> globalUltChampions;  // champion id -> watched
  std::uint32_t settingsVersion = current_version;
  bool debugMode = false;
  std::string debugCsWatchScope = "team";

  bool operator==(const Settings&) const = default;

  static Settings defaults() { return {}; }
  // An independent deep copy.
  Settings clone() const { return *this; }

  static const json_value::schema<Settings>& json_schema();
  // 1-based field number (1..35) of a key, or none.
  static std::optional<std::size_t> field_index(std::string_view key);
  static result<Settings> visit_map_owned(json&& object);
  static result<Settings> visit_seq_owned(json&& array);
  static result<Settings> visit_map_borrowed(const json& object);
  static result<Settings> visit_seq_borrowed(const json& array);
  // Object by key, array by position; any other kind is
  // "invalid type: ..., expected struct Settings". The "save_settings"
  // command reads its argument with the borrowed form.
  static result<Settings> read_value(const json& v);
  static result<Settings> read_value_owned(json&& v);

  // Compact text: the "load_settings" answer.
  std::string serialize_compact() const { return json_value::write_compact(*this); }
  // Two-space pretty text without a final line break: the settings file.
  std::string serialize_pretty() const { return json_value::write_pretty(*this); }
  // A JSON value with the same members, for the merge of the file load.
  json to_value() const { return json_value::to_value(*this); }
};

}  // namespace settings
