#pragma once

// The tray icon through Ayatana AppIndicator (StatusNotifierItem over D-Bus).
// The indicator takes its image from a file: the icon is written as a PNG
// into a private folder (mode 0700) under $XDG_RUNTIME_DIR, removed again
// with the tray, and named by its absolute path.
//
// AppIndicator reports no clicks on the icon (a click opens the menu), so the
// shell's icon handler is never called from here; a middle click does
// what the menu's first entry does.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "lib/shell.hpp"
#include "util/expected.hpp"

typedef struct _AppIndicator AppIndicator;

namespace platform {

class indicator_tray {
 public:
  // Needs GTK to be initialised; on the main thread only.
  static util::expected<std::unique_ptr<indicator_tray>, std::string> create(seams::tray_spec spec);
  ~indicator_tray();
  indicator_tray(const indicator_tray&) = delete;
  indicator_tray& operator=(const indicator_tray&) = delete;

  AppIndicator* indicator() const { return indicator_; }
  const std::filesystem::path& icon_dir() const { return dir_; }

  // Removes the icon file and its folder (also done by the destructor).
  void remove_icon();

 private:
  indicator_tray() = default;

  struct item {
    indicator_tray* tray;
    std::string id;
  };

  seams::tray_spec spec_;
  std::vector<std::unique_ptr<item>> items_;
  std::filesystem::path dir_;
  AppIndicator* indicator_ = nullptr;
};

}  // namespace platform
