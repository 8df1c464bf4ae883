// Whether a window can be opened, told from the platform asked for and the
// display variables before Qt starts.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/windowsystem.h"

namespace windowsystem_test {

TEST(WindowSystem, TheRequestedPlatformsNeedTheirDisplay) {
  const struct {
    std::map<std::string, std::string> env;
    std::vector<std::string> args;  // after the program's name
    std::string reason;
  } cases[] = {
      {{}, {}, "no display"},
      {{{"DISPLAY", ""}}, {}, "no display"},
      {{{"DISPLAY", ":0"}}, {}, ""},
      {{{"QT_QPA_PLATFORM", "xcb"}}, {}, "no display"},
      {{{"QT_QPA_PLATFORM", "xcb:nograb"}, {"DISPLAY", ":1"}}, {}, ""},
      // Offscreen, VNC and the like need no display; Wayland is Qt's to try.
      {{{"QT_QPA_PLATFORM", "offscreen"}}, {}, ""},
      {{{"QT_QPA_PLATFORM", "vnc:size=800x600"}}, {}, ""},
      {{{"WAYLAND_DISPLAY", "wayland-0"}}, {}, ""},
      {{{"QT_QPA_PLATFORM", "wayland;xcb"}}, {}, ""},
      // An argument names the platform before the variable does.
      {{{"QT_QPA_PLATFORM", "offscreen"}}, {"-platform", "xcb"}, "no display"},
      {{}, {"-platform", "offscreen", "photo.jpg"}, ""},
      // A last "-platform" with no name after it is a file to open.
      {{}, {"-platform"}, "no display"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> words = {"mvn"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const auto env = [&c](const char* name) -> const char* {
      const auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    std::string label;
    for (const auto& [name, value] : c.env) label += name + "=" + value + " ";
    for (const std::string& a : c.args) label += a + " ";
    EXPECT_EQ(NoWindowSystemReason(static_cast<int>(words.size()), argv.data(), env), c.reason) << label;
  }
}

}  // namespace windowsystem_test
