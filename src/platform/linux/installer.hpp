#pragma once

// Starts the installer of an update through GLib's spawn: an argument
// vector with absolute paths, no shell, no search path, standard input from
// /dev/null, the program's other descriptors closed. Not waited for.

#include <string>
#include <vector>

#include "seams/seams.hpp"

namespace platform {

class spawn_launcher : public seams::installer_launcher {
 public:
  util::expected<void, std::string> launch(const std::vector<std::string>& argv) override;
};

}  // namespace platform
