#pragma once

// The settings file, ~/.varnolol/settings.json: located from HOME, loaded
// once at start-up (defaults filled in, old layouts migrated, blank prompts
// repaired) and saved whole.

#include <filesystem>
#include <string>
#include <string_view>

#include "settings/settings.hpp"
#include "util/expected.hpp"

namespace settings {

// The refusal of a save whose mode1, mode2 or mode4 prompt is missing or blank.
inline constexpr std::string_view blank_prompt_error =
    "프롬프트는 비워둘 수 없습니다. 각 모드의 프롬프트를 입력하거나 기본값으로 초기화하세요.";

// $HOME/.varnolol (HOME even when empty), else $USERPROFILE/.varnolol, else
// ./.varnolol. Computed anew on every call.
std::filesystem::path settings_dir();

// Objects merge key by key, recursively; anything else in `overlay`
// (lists, null included) replaces the base value whole.
json merge_json(json base, json overlay);

// Never fails and reports nothing. A missing file is created with the
// defaults; a file that exists but cannot be read, parsed or read into the
// record is left alone and the defaults are used; an older layout is
// migrated and a blank or missing prompt repaired, and then written back.
Settings load();

// Checks the prompts, then replaces the file atomically (a temporary file in
// the same folder, flushed to disk, renamed over settings.json), so a crash
// leaves either the old or the new file. Saves are serialised. The error is
// blank_prompt_error or the operating system's text.
util::expected<void, std::string> save(const Settings& s);

}  // namespace settings
