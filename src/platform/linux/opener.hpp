#pragma once

// Opens addresses with the user's default program through GIO (the desktop's
// own handler for the scheme, started without a shell).

#include <string>
#include <string_view>

#include "seams/seams.hpp"

namespace platform {

class gio_opener : public seams::link_opener {
 public:
  util::expected<void, std::string> open(std::string_view url) override;
};

}  // namespace platform
