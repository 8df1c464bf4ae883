// The start of Perdix: its window placed wholly on the screen with its
// shadow (under a real window manager too), its icon, and one line instead
// of Qt's abort where there is no display.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <cstdio>
#include <fstream>

#include "display/windowstart.h"
#include "icontool/frmicon.h"
#include "icontool/skinform.h"
#include "icontool_support.h"
#include "plainsession.h"
#include "xvfb.h"

namespace start_test {

namespace {

const std::string kPerdix = std::string(MORVANE_BIN_DIR) + "/Perdix";

}  // namespace

TEST(PerdixStart, ThePlaceCentresTheWindowAndItsShadowOnTheFreeArea) {
  const struct {
    QSize form;
    QRect available;
    QPoint place;
  } cases[] = {
      {{640, 480}, {0, 0, 1600, 1000}, {480, 260}},
      // A panel at the top: the free area starts below it.
      {{640, 480}, {0, 30, 1600, 970}, {480, 275}},
      // The second screen, right of the first.
      {{640, 480}, {1600, 0, 1280, 1024}, {1920, 272}},
      // Room for the window and its shadow, just.
      {{640, 480}, {0, 0, 672, 512}, {16, 16}},
      // Room for the window alone (a 640 x 480 screen): the window wholly on it.
      {{640, 480}, {0, 0, 640, 480}, {0, 0}},
      {{640, 480}, {0, 0, 660, 500}, {10, 10}},
      // Larger than the screen: its top-left corner on it.
      {{640, 480}, {0, 0, 600, 400}, {0, 0}},
  };
  for (const auto& c : cases) {
    const QPoint place = SkinnedFormPlace(c.form, c.available);
    EXPECT_EQ(place, c.place) << c.available.width() << "x" << c.available.height();
    const QRect whole = QRect(place, c.form).adjusted(-16, -16, 16, 16);
    if (c.available.width() >= whole.width() && c.available.height() >= whole.height()) {
      EXPECT_TRUE(c.available.contains(whole));
    } else if (c.available.width() >= c.form.width() && c.available.height() >= c.form.height()) {
      EXPECT_TRUE(c.available.contains(QRect(place, c.form)));
    }
  }
}

// The window takes the free area of a small screen at most: on a 640 x 480
// screen, with a panel or without, it lies wholly on it.
TEST(PerdixStart, TheWindowFitsTheFreeAreaOfASmallScreen) {
  const struct {
    QRect available;
    QSize size;
  } cases[] = {
      {{0, 0, 1600, 1000}, {640, 480}},
      {{0, 0, 640, 480}, {640, 480}},
      {{0, 24, 640, 456}, {640, 456}},
      {{0, 0, 600, 400}, {600, 400}},
  };
  for (const auto& c : cases) {
    const QSize size = SkinnedFormSize({640, 480}, c.available);
    EXPECT_EQ(size, c.size) << c.available.width() << "x" << c.available.height();
    EXPECT_TRUE(c.available.contains(QRect(SkinnedFormPlace(size, c.available), size)));
  }
}

TEST(PerdixStart, TheWindowGoesWhollyOnItsScreen) {
  TestApp();
  TempDir dir;
  TFrmIcon window(std::string(MORVANE_BIN_DIR) + "/data/perdix/Languages/", dir.File("Options.ini"));
  PlaceSkinnedForm(&window);
  window.show();
  const QRect available = window.screen()->availableGeometry();
  EXPECT_TRUE(available.contains(window.frameGeometry().adjusted(-16, -16, 16, 16)))
      << window.x() << "," << window.y() << " on " << available.width() << "x" << available.height();
  // The icons beside the program, in every size the desktop asks for.
  const QIcon icon = ProgramIcon("morvane-perdix");
  ASSERT_FALSE(icon.isNull());
  EXPECT_EQ(icon.availableSizes().size(), 7);
  EXPECT_FALSE(ProgramIcon("morvane").isNull());
}

TEST(PerdixStart, WithoutADisplayItSaysSoInOneLine) {
  TempDir dir;
  const TProcessResult r = RunInSession(kPerdix, {}, PlainSessionEnvironment(dir.File("")), dir.File(""));
  ASSERT_TRUE(r.Started) << r.StartError;
  EXPECT_EQ(r.Signal, 0);
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Errors, "perdix: cannot open a window: no display\n");
}

// Under openbox, which places a window of its own accord when the program
// gives no place (beside the shadow, past the bottom of the screen), the
// window and its shadow are wholly on a 1600 x 1000 screen, with the
// program's icon.
TEST(PerdixStart, UnderAWindowManagerItIsWhollyOnTheScreen) {
  for (const char* tool : {"Xvfb", "openbox", "xdotool", "xprop"})
    if (!HaveTool(tool)) GTEST_SKIP() << tool << " missing";
  TempDir dir;
  const std::string script = dir.File("run.sh"), result = dir.File("result.txt");
  // Every wait is bounded by the processes it waits on: a window manager or
  // a Perdix that ended is told in the result instead of waited for. Perdix
  // starts once openbox manages the screen.
  std::ofstream(script) << "export MORVANE_HOME='" << dir.File("") << "' HOME='" << dir.File("") << "' XDG_CONFIG_HOME='"
                        << dir.File("config") << "' XDG_CACHE_HOME='" << dir.File("cache") << "' QT_QPA_PLATFORM=xcb\n"
                        << StartOpenbox(dir.File("")) << "kill -0 $wm 2>/dev/null || { echo 'openbox ended' > '"
                        << result << "'; exit 0; }\n"
                        << "'" << kPerdix << "' >/dev/null 2> '" << dir.File("perdix.err") << "' &\nperdix=$!\n"
                        << "w=\n"
                        << "while [ -z \"$w\" ]; do\n"
                        << "  kill -0 $perdix 2>/dev/null || { echo \"Perdix ended: $(cat '" << dir.File("perdix.err")
                        << "')\" > '" << result << "'; exit 0; }\n"
                        << "  w=$(xdotool search --onlyvisible --name '^Perdix' 2>/dev/null | head -n 1)\n"
                        << "  [ -n \"$w\" ] || sleep 0.1\ndone\n"
                        << "xdotool getwindowgeometry --shell \"$w\" > '" << result << "'\n"
                        << "xprop -id \"$w\" _NET_WM_ICON | head -c 200 >> '" << result << "'\n"
                        << "echo >> '" << result << "'\n"
                        << "xprop -id \"$w\" WM_CLASS >> '" << result << "'\n"
                        << "kill $perdix\nwait $perdix\nkill $wm\nexit 0\n";
  ASSERT_EQ(RunOnXvfb(script, "1600x1000x24"), 0);
  std::ifstream in(result);
  int x = -1, y = -1, width = 0, height = 0;
  std::string icon, wmClass;
  for (std::string line; std::getline(in, line);) {
    std::sscanf(line.c_str(), "X=%d", &x);
    std::sscanf(line.c_str(), "Y=%d", &y);
    std::sscanf(line.c_str(), "WIDTH=%d", &width);
    std::sscanf(line.c_str(), "HEIGHT=%d", &height);
    if (line.rfind("_NET_WM_ICON", 0) == 0) icon = line;
    if (line.rfind("WM_CLASS", 0) == 0) wmClass = line;
  }
  ASSERT_EQ(width, 640) << RunOutput("cat '" + result + "'");
  ASSERT_EQ(height, 480);
  EXPECT_GE(x, 16);
  EXPECT_GE(y, 16);
  EXPECT_LE(x + width + 16, 1600);
  EXPECT_LE(y + height + 16, 1000);
  EXPECT_NE(icon.find("= "), std::string::npos) << icon;  // "not found." without an icon
  // The window's class (the second name) is the one its desktop entry names.
  std::ifstream entry(std::string(MORVANE_TEST_DATA) + "/../../data/desktop/morvane-perdix.desktop");
  std::string startupClass;
  for (std::string line; std::getline(entry, line);)
    if (line.rfind("StartupWMClass=", 0) == 0) startupClass = line.substr(15);
  ASSERT_EQ(startupClass, "Perdix");
  EXPECT_NE(wmClass.find(", \"" + startupClass + "\""), std::string::npos) << wmClass;
}

}  // namespace start_test
