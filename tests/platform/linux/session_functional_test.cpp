// The real program as a user's session runs it: started with signals
// ignored (nohup, a background job of a shell), and its title bar under a
// window manager (openbox), which moves the window for it. The user's pointer
// is played through the display's XTest extension, as xdotool does; the
// program is watched by session_probe.cpp. Run by ctest on an Xvfb with a
// session bus of its own (tests/support/with-display).

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "functional_support.hpp"
#include "support/temp_home.hpp"

// Last: Xlib's macros (None, Status, Bool) reach only what follows.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using functional::program;

struct point {
  int x = 0;
  int y = 0;
  bool operator==(const point&) const = default;
};

std::ostream& operator<<(std::ostream& out, const point& p) { return out << "(" << p.x << ", " << p.y << ")"; }

std::optional<point> read_point(const std::string& line) {
  std::istringstream in(line);
  point p;
  if (!(in >> p.x >> p.y)) return std::nullopt;
  return p;
}

// Whether `holds` comes true within `limit`; tried every 50 ms.
bool eventually(const std::function<bool()>& holds, std::chrono::seconds limit = 10s) {
  for (const auto until = std::chrono::steady_clock::now() + limit; !holds();) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

class session : public functional::probed_program_test {
 protected:
  session() : probed_program_test(SESSION_PROBE_MODULE, "varnolol-session-") {}

  // The page's requests to move the window and to toggle its maximisation
  // that the program has carried out.
  std::pair<int, int> requests() {
    std::istringstream in(ask("asked"));
    std::pair<int, int> counts{-1, -1};
    in >> counts.first >> counts.second;
    return counts;
  }
};

// ---- Signals ---------------------------------------------------------------

const std::vector<int> ending_signals{SIGTERM, SIGINT, SIGHUP};

// While it lives, a program started from this process inherits `ignored`
// ignored and the other ending signals at their default, as from `nohup` or
// a shell that starts a job in the background.
class inherited_dispositions {
 public:
  explicit inherited_dispositions(const std::vector<int>& ignored) {
    for (const int signal : ending_signals) {
      struct sigaction set {};
      set.sa_handler = std::find(ignored.begin(), ignored.end(), signal) != ignored.end() ? SIG_IGN : SIG_DFL;
      auto& [saved_signal, old] = saved_.emplace_back();
      saved_signal = signal;
      sigaction(signal, &set, &old);
    }
  }
  ~inherited_dispositions() {
    for (auto& [signal, old] : saved_) sigaction(signal, &old, nullptr);
  }
  inherited_dispositions(const inherited_dispositions&) = delete;
  inherited_dispositions& operator=(const inherited_dispositions&) = delete;

 private:
  std::vector<std::pair<int, struct sigaction>> saved_;
};

// A signal ignored when the program starts stays ignored: the program keeps
// running. The others still end it as "종료" does, with 0.
TEST_F(session, signals_ignored_at_its_start_stay_ignored_and_the_others_still_end_it) {
  struct ignored_case {
    const char* name;
    std::vector<int> ignored;
    int ending;
  };
  for (const auto& c : {ignored_case{"nohup", {SIGHUP}, SIGINT}, ignored_case{"a background job", {SIGINT}, SIGHUP},
                        ignored_case{"a background job under nohup", {SIGHUP, SIGINT}, SIGTERM}}) {
    SCOPED_TRACE(c.name);
    {
      const inherited_dispositions dispositions(c.ignored);
      ASSERT_TRUE(start());
    }
    for (const int signal : c.ignored) ASSERT_TRUE(program_->signal(signal)) << strsignal(signal);
    // After a trip through the page, and a while on, it still runs.
    EXPECT_EQ(ask("ping"), "pong");
    EXPECT_EQ(program_->wait(3s), -1) << "an ignored signal ended the program";

    ASSERT_TRUE(program_->signal(c.ending));
    EXPECT_EQ(program_->wait(30s), 0) << strsignal(c.ending);
    program_.reset();
  }
}

// ---- The title bar under a window manager -----------------------------------

// The user's pointer, through XTest: its events reach the window manager and
// the program as a mouse's do.
class pointer {
 public:
  pointer() : display_(XOpenDisplay(nullptr)) {}
  ~pointer() {
    if (display_) XCloseDisplay(display_);
  }
  pointer(const pointer&) = delete;
  pointer& operator=(const pointer&) = delete;

  bool usable() const {
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    return display_ && XTestQueryExtension(display_, &event, &error, &major, &minor);
  }

  void move_to(point p) {
    XTestFakeMotionEvent(display_, -1, p.x, p.y, CurrentTime);
    XFlush(display_);
    at_ = p;
  }
  // Presses or releases the left button; `clicks` presses and releases at
  // once, in one go, as a quick click (or a touchpad's tap) sends them.
  void press() { button(true); }
  void release() { button(false); }
  void clicks(int n) {
    for (int i = 0; i < n; ++i) {
      XTestFakeButtonEvent(display_, 1, True, CurrentTime);
      XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    }
    XFlush(display_);
  }
  // Moves by `by` in small steps over about a second, as a hand does.
  void glide(point by) {
    const point from = at_;
    constexpr int steps = 20;
    for (int i = 1; i <= steps; ++i) {
      move_to({from.x + by.x * i / steps, from.y + by.y * i / steps});
      std::this_thread::sleep_for(50ms);
    }
  }

 private:
  void button(bool down) {
    XTestFakeButtonEvent(display_, 1, down ? True : False, CurrentTime);
    XFlush(display_);
  }

  Display* display_;
  point at_;
};

// The title bar moves the window only while the left button is held on it: a
// press held and dragged carries the window along, a click whose release came
// with its press (a quick click, a touchpad's tap) leaves it where it is,
// even when the pointer moves on; a double press maximises the window or
// restores it.
TEST_F(session, the_title_bar_moves_the_window_only_while_the_button_is_held) {
  pointer hand;
  ASSERT_TRUE(hand.usable()) << "no XTest on the display";
  const functional::window_manager openbox(scratch_ / "openbox.log");
  ASSERT_TRUE(openbox.running()) << "openbox did not start:\n" << functional::read_file(scratch_ / "openbox.log");
  ASSERT_TRUE(start());

  enum class gesture { held_drag, double_press, click };
  struct title_bar_case {
    const char* name;
    gesture g;
    bool moves;    // the window follows the pointer by as much
    bool toggles;  // maximised, or restored
  };
  for (const auto& c : {title_bar_case{"held and dragged", gesture::held_drag, true, false},
                        title_bar_case{"a click", gesture::click, false, false},
                        title_bar_case{"a double press", gesture::double_press, false, true},
                        title_bar_case{"a second double press", gesture::double_press, false, true}}) {
    SCOPED_TRACE(c.name);
    // Apart from the gesture before: not the second press of a double one.
    std::this_thread::sleep_for(600ms);
    const auto start = read_point(ask("where"));
    const auto grip = read_point(ask("title-bar"));
    const std::string maximised = ask("maximised");
    const auto before = requests();
    ASSERT_TRUE(start && grip);
    // Towards the screen's middle, clear of its edges.
    const point by{grip->x < 640 ? 150 : -150, grip->y < 512 ? 100 : -100};

    // The hand comes to rest on the title bar, then acts.
    hand.move_to(*grip);
    std::this_thread::sleep_for(300ms);
    if (c.g == gesture::held_drag) hand.press();
    if (c.g == gesture::click) hand.clicks(1);
    if (c.g == gesture::double_press) hand.clicks(2);
    // The program has carried out the page's requests: a move for the first
    // press, a toggle for a second.
    const auto wanted = std::make_pair(before.first + 1, before.second + (c.g == gesture::double_press));
    ASSERT_TRUE(eventually([&] { return requests() == wanted; }, 30s)) << "the page's requests did not come";

    if (c.toggles) {
      EXPECT_TRUE(eventually([&] { return ask("maximised") != maximised; })) << "maximised: " << maximised;
      continue;
    }
    // The pointer moves on (with the button held, for a drag).
    hand.glide(by);
    if (c.g == gesture::held_drag) hand.release();
    if (c.moves) {
      const point moved{start->x + by.x, start->y + by.y};
      EXPECT_TRUE(eventually([&] { return read_point(ask("where")) == moved; }))
          << "the window did not follow the drag to " << moved << ": " << ask("where");
    } else {
      // A window stuck to the pointer would have followed it by now.
      std::this_thread::sleep_for(500ms);
      EXPECT_EQ(read_point(ask("where")), start) << "the window moved";
    }
  }

  commands_.send("quit");
  EXPECT_EQ(program_->wait(30s), 0);
}

}  // namespace
