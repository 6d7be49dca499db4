/*
 * Ties the settings records to their JSON form. Each record has one static field table that pairs
 * JSON keys with members, and the readers and key lookups here hand the work to json_value
 * templates for that record type. The order of a table matters as much as its keys, because an
 * array is read by position and field_index reports that position. The remaining functions supply
 * default values that the records take when they are constructed.
 */
#include "settings/settings.hpp"

#include "config/endpoints.hpp"

namespace settings {

namespace {

// Shifts the zero-based index from json_value to a field number that starts at 1. For Modes,
// "mode4" is at index 2 and gives 3; an unknown key stays none rather than becoming a number.
template <class R>
std::optional<std::size_t> one_based(std::string_view key) {
  auto i = json_value::field_index<R>(key);
  if (!i) return std::nullopt;
  return *i + 1;
}

}  // namespace

// Runs each time a Settings is default-constructed, since it is the initializer of backendBaseUrl.
std::string default_backend_base_url() { return config::endpoints::defaults().backend; }

// Builds a new list on each call. It feeds both new default records and the migration of files
// older than version 2, so a change here affects both. The scope is spelled out because a rule
// left to its own default would get "laner".
std::vector<ItemAlertRule> default_item_rules() {
  return {
      ItemAlertRule{3157, "존야의 모래시계", "team", true},
      ItemAlertRule{2420, "팔목 보호대", "team", true},
  };
}

// ---- Modes ----

const json_value::schema<Modes>& Modes::json_schema() {
  // Static, like the schema below, because the function returns a reference that must outlive the
  // call. Entries follow the declaration order of the struct: read by position, [true, false,
  // true] turns on mode1 and mode4.
  static constexpr json_value::field<Modes> fields[] = {
      json_value::member<&Modes::mode1>("mode1"),
      json_value::member<&Modes::mode2>("mode2"),
      json_value::member<&Modes::mode4>("mode4"),
  };
  static constexpr json_value::schema<Modes> s{"Modes", fields};
  return s;
}

std::optional<std::size_t> Modes::field_index(std::string_view key) { return one_based<Modes>(key); }
// The owned readers take an rvalue and may move strings out of it, so the caller must not rely on
// its contents afterwards. The borrowed ones take a const reference and leave the caller's value
// as it was.
result<Modes> Modes::visit_map_owned(json&& object) { return json_value::read_object_owned<Modes>(std::move(object)); }
result<Modes> Modes::visit_seq_owned(json&& array) { return json_value::read_array_owned<Modes>(std::move(array)); }
result<Modes> Modes::visit_map_borrowed(const json& object) { return json_value::read_object<Modes>(object); }
result<Modes> Modes::visit_seq_borrowed(const json& array) { return json_value::read_array<Modes>(array); }

// ---- ItemAlertRule ----

const json_value::schema<ItemAlertRule>& ItemAlertRule::json_schema() {
  // The second name of an entry is the other spelling that readers accept; both lead to the same
  // member, so the record still has four fields.
  static constexpr json_value::field<ItemAlertRule> fields[] = {
      json_value::member<&ItemAlertRule::itemId>("itemId", "item_id"),
      json_value::member<&ItemAlertRule::itemName>("itemName", "item_name"),
      json_value::member<&ItemAlertRule::scope>("scope"),
      json_value::member<&ItemAlertRule::enabled>("enabled"),
  };
  static constexpr json_value::schema<ItemAlertRule> s{"ItemAlertRule", fields};
  return s;
}

std::optional<std::size_t> ItemAlertRule::field_index(std::string_view key) { return one_based<ItemAlertRule>(key); }
result<ItemAlertRule> ItemAlertRule::visit_map_owned(json&& object) {
  return json_value::read_object_owned<ItemAlertRule>(std::move(object));
}
result<ItemAlertRule> ItemAlertRule::visit_seq_owned(json&& array) {
  return json_value::read_array_owned<ItemAlertRule>(std::move(array));
}
result<ItemAlertRule> ItemAlertRule::visit_map_borrowed(const json& object) {
  return json_value::read_object<ItemAlertRule>(object);
}
result<ItemAlertRule> ItemAlertRule::visit_seq_borrowed(const json& array) {
  return json_value::read_array<ItemAlertRule>(array);
}
// Reads a whole list of rules in one call, where the visit functions above read a single rule.
result<std::vector<ItemAlertRule>> ItemAlertRule::read_list_owned(json&& array) {
  return json_value::read_owned<std::vector<ItemAlertRule>>(std::move(array));
}
result<std::vector<ItemAlertRule>> ItemAlertRule::read_list_arg(const json& array) {
  return json_value::read<std::vector<ItemAlertRule>>(array);
}

// ---- Settings ----

const json_value::schema<Settings>& Settings::json_schema() {
  using S = Settings;
  // Keep this in step with the struct's declaration order. Inserting an entry in the middle moves
  // every later one: "modes" is field 3 now and would become 4 if a key were put before it, which
  // changes how arrays are read. The keys are also those of the settings file, where load() merges
  // the stored values over the defaults by exact key, so a value stored under a renamed key would
  // no longer replace its default.
  static constexpr json_value::field<S> fields[] = {
      json_value::member<&S::aiBackendMode>("aiBackendMode"),
      json_value::member<&S::backendBaseUrl>("backendBaseUrl"),
      json_value::member<&S::modes>("modes"),
      json_value::member<&S::ttsProvider>("ttsProvider"),
      json_value::member<&S::humeloVoice>("humeloVoice"),
      json_value::member<&S::humeloEmotion>("humeloEmotion"),
      json_value::member<&S::elevenlabsVoiceId>("elevenlabsVoiceId"),
      json_value::member<&S::ttsSpeed>("ttsSpeed"),
      json_value::member<&S::ttsPitch>("ttsPitch"),
      json_value::member<&S::ttsVolume>("ttsVolume"),
      json_value::member<&S::gameCount>("gameCount"),
      json_value::member<&S::briefingMaxWords>("briefingMaxWords"),
      json_value::member<&S::briefingLanguage>("briefingLanguage"),
      json_value::member<&S::customInstructions>("customInstructions"),
      json_value::member<&S::region>("region"),
      json_value::member<&S::prompts>("prompts"),
      json_value::member<&S::itemAlertRules>("itemAlertRules"),
      json_value::member<&S::alertControlWard>("alertControlWard"),
      json_value::member<&S::alertControlWardScope>("alertControlWardScope"),
      json_value::member<&S::alertObjectiveTimer>("alertObjectiveTimer"),
      json_value::member<&S::objectiveTimerWarnMinutes>("objectiveTimerWarnMinutes"),
      json_value::member<&S::alertInhibitorTimer>("alertInhibitorTimer"),
      json_value::member<&S::inhibitorTimerWarnSeconds>("inhibitorTimerWarnSeconds"),
      json_value::member<&S::alertHealCounter>("alertHealCounter"),
      json_value::member<&S::healCounterThreshold>("healCounterThreshold"),
      json_value::member<&S::alertLaneGap>("alertLaneGap"),
      json_value::member<&S::levelGapThreshold>("levelGapThreshold"),
      json_value::member<&S::csGapThreshold>("csGapThreshold"),
      json_value::member<&S::alertGlobalUlt>("alertGlobalUlt"),
      json_value::member<&S::alertRoaming>("alertRoaming"),
      json_value::member<&S::alertRoamingScope>("alertRoamingScope"),
      json_value::member<&S::globalUltChampions>("globalUltChampions"),
      json_value::member<&S::settingsVersion>("settingsVersion"),
      json_value::member<&S::debugMode>("debugMode"),
      json_value::member<&S::debugCsWatchScope>("debugCsWatchScope"),
  };
  static constexpr json_value::schema<S> s{"Settings", fields};
  return s;
}

std::optional<std::size_t> Settings::field_index(std::string_view key) { return one_based<Settings>(key); }
result<Settings> Settings::visit_map_owned(json&& object) {
  return json_value::read_object_owned<Settings>(std::move(object));
}
result<Settings> Settings::visit_seq_owned(json&& array) {
  return json_value::read_array_owned<Settings>(std::move(array));
}
result<Settings> Settings::visit_map_borrowed(const json& object) { return json_value::read_object<Settings>(object); }
result<Settings> Settings::visit_seq_borrowed(const json& array) { return json_value::read_array<Settings>(array); }
// Accepts either an object or an array, unlike the visit functions, which are each meant for one
// kind.
result<Settings> Settings::read_value(const json& v) { return json_value::read<Settings>(v); }
// load() uses this form because it has no further need of the merged JSON. A stored object arrives
// with missing keys already filled from the defaults, but a stored top-level array replaces the
// defaults in the merge and arrives just as it was. On an error load() falls back to the default
// record.
result<Settings> Settings::read_value_owned(json&& v) { return json_value::read_owned<Settings>(std::move(v)); }

}  // namespace settings
