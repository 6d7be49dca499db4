/*
 * Gives the window icon's pixel bytes their one definition.
 */
#include "assets/app_config.hpp"

namespace app_config {

const std::array<std::uint8_t, (icon_size * icon_size * 4)> window_icon_rgba = {
#include "assets/window_icon_rgba.inc"
};

}  // namespace app_config
