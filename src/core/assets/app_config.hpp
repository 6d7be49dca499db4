#pragma once

// The program's fixed identity and the settings of its one window.

#include <array>
#include <cstdint>
#include <string_view>

// version, version_major, version_minor, version_patch: the project version.
#include "assets/app_version.hpp"

namespace app_config {

inline constexpr std::string_view product_name = "바노롤";
inline constexpr std::string_view identifier = "lol.varno.desktop";

// The window "main": frameless, resizable, placed by the window manager.
inline constexpr std::string_view window_label = "main";
inline constexpr int window_width = 580;
inline constexpr int window_height = 780;
inline constexpr int window_min_width = 580;
inline constexpr int window_min_height = 600;

// The icon of the window and the tray: 16x16 pixels, 4 bytes each in the
// order red, green, blue, alpha (straight alpha), rows from the top.
inline constexpr int icon_size = 16;
extern const std::array<std::uint8_t, icon_size * icon_size * 4> window_icon_rgba;

}  // namespace app_config
