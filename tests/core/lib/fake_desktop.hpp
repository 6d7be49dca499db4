#pragma once

// Hand-written stand-ins for the desktop layer: a window that records what
// was done to it and a shell that hands it out, keeps the tray it was asked
// to put up and says whether that tray is seen.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/shell.hpp"

namespace test_support {

class fake_window : public seams::window {
 public:
  explicit fake_window(std::string label = "main") : label_(std::move(label)) {}

  std::string_view label() const override { return label_; }
  void show() override {
    record("show");
    visible = true;
  }
  void hide() override {
    record("hide");
    visible = false;
  }
  void set_focus() override { record("focus"); }
  void minimize() override { record("minimize"); }
  void start_dragging() override { record("start_dragging"); }
  void toggle_maximize() override { record("toggle_maximize"); }

  bool visible = true;
  std::vector<std::string> calls;

 private:
  void record(std::string what) { calls.push_back(std::move(what)); }
  std::string label_;
};

class fake_shell : public seams::desktop_services {
 public:
  std::shared_ptr<seams::window> find_window(std::string_view label) override {
    for (auto& w : windows)
      if (w->label() == label) return w;
    return nullptr;
  }

  util::expected<void, std::string> create_tray(seams::tray_spec spec) override {
    if (tray_error) return util::unexpected(*tray_error);
    tray = std::move(spec);
    return {};
  }

  bool tray_shown() override { return tray_visible; }

  std::vector<std::shared_ptr<fake_window>> windows;
  std::optional<std::string> tray_error;
  std::optional<seams::tray_spec> tray;
  bool tray_visible = true;  // a panel shows the icon unless a test says not
};

}  // namespace test_support
