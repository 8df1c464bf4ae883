// Where the main window's dialogs open under a real X server with a window
// manager (Xvfb and openbox): centred on the main window and whole on the
// screen, also after the window was resized and after a desktop capture hid
// and showed it again, and when the program heard nothing for a while once
// a dialog showed.
#include <QApplication>
#include <QDialog>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <thread>

#include "display/effectpreviews.h"
#include "display/printpreview.h"
#include "ieimage/io/ieimageio.h"
#include "windowfixture.h"

using namespace window_test;

namespace dialogplace_window_test {

namespace {

// Commands that open a dialog: the program's own forms (one made for each
// use, one kept), Qt's message box and file dialog, the library's print and
// effect previews.
const char* const kDialogCommands[] = {"TBXItem23", "TBXItem17", "TBXItem54", "TBXItem14",
                                       "TBXItem12", "TBXItem61", "TBXItem8"};

void Settle(int milliseconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < end) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Whether the window manager has framed the window. The window's own
// margins are asked: the widget's frame geometry is kept from its last move
// or resize, and a frame that left the client where it was brings neither.
bool Framed(const QWidget& window) {
  return window.isVisible() && window.windowHandle()->isExposed() && !window.windowHandle()->frameMargins().isNull();
}

// Where the dialog a command opens shows (its client area, once it kept
// still for ten looks after the window manager framed it), then closed; a
// null place if it was not framed and at rest within two minutes. Stalled:
// the program hears nothing for a second and a half once the dialog shows,
// as on a machine too busy to run it.
QRect DialogPlace(TMainForm& form, const char* command, bool stalled = false) {
  QRect place;
  int still = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);  // a hang guard
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    if (stalled) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    stalled = false;
    const bool late = std::chrono::steady_clock::now() >= end;
    // Until the window manager has framed it, a dialog may still be moved by
    // the frame's size (a loaded machine's window manager is late).
    if (Framed(*dialog)) {
      still = dialog->geometry() == place ? still + 1 : 0;
      place = dialog->geometry();
    } else if (late) {
      place = QRect();
    }
    if (still < 10 && !late) return;
    dialog->reject();
  });
  poll.start(20);
  form.RunCommand(command);
  poll.stop();
  return place;
}

// Until the window manager has done with the window: it shows in its frame
// and kept its place for twenty looks (a loaded machine hears of a move
// late); false after two minutes without that.
bool AtRest(TMainForm& form) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);  // a hang guard
  while (std::chrono::steady_clock::now() < end && !Framed(form)) Settle(20);
  for (int still = 0; still < 20 && std::chrono::steady_clock::now() < end;) {
    const QRect before = form.geometry();
    Settle(20);
    still = form.geometry() == before ? still + 1 : 0;
  }
  return std::chrono::steady_clock::now() < end;
}

std::string Text(const QRect& r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
         std::to_string(r.height());
}

}  // namespace

TEST(DialogPlaceUnderXChild, Run) {
  const char* home = getenv("MORVANE_X_HOME");
  if (!home) GTEST_SKIP() << "started by DialogPlaceUnderX only";
  App();
  IEInitialize();
  IERegisterQtIODialogs();
  IERegisterQtEffectPreviews();
  setenv("MORVANE_HOME", home, 1);
  TMainForm form(std::string(home) + "/picture.jpg");
  form.Document().IO().OnIOPreview = nullptr;
  form.show();
  // The dialogs are measured against a window at rest.
  ASSERT_TRUE(AtRest(form));
  // The frame openbox gives a window (a dialog's may lack the handle at
  // the bottom of a window that can be resized).
  const QMargins frame = form.windowHandle()->frameMargins();
  ASSERT_FALSE(frame.isNull()) << "no window manager frames the window";
  const auto check = [&](const char* when, bool stalled = false) {
    for (const char* command : kDialogCommands) {
      // A window manager on a loaded machine may still move the main window
      // while the dialog shows: such a look is taken again, once at rest.
      QRect place, main;
      for (int look = 0; look < 5; ++look) {
        main = form.geometry();
        place = DialogPlace(form, command, stalled);
        if (form.geometry() == main) break;
        ASSERT_TRUE(AtRest(form));
      }
      const QRect screen = form.screen()->availableGeometry();
      SCOPED_TRACE(std::string(when) + ": " + command + " at " + Text(place) + " over " + Text(main) + " on " +
                   Text(screen));
      ASSERT_FALSE(place.isNull());
      EXPECT_TRUE(screen.contains(place)) << "off the screen";
      EXPECT_GE(place.top(), screen.top() + frame.top()) << "the title bar is off the screen";
      // Centred on the main window (the effect previews too), unless an
      // edge of the screen held it back.
      const QPoint off = place.center() - main.center();
      const QRect outer = place.marginsAdded(frame);
      if (outer.left() > screen.left() + 2 && outer.right() < screen.right() - 2) { EXPECT_LE(std::abs(off.x()), 2); }
      if (outer.top() > screen.top() + 2 && outer.bottom() < screen.bottom() - 2) { EXPECT_LE(std::abs(off.y()), 2); }
    }
  };
  check("started");
  check("stalled", true);
  form.resize(1000, 800);
  ASSERT_TRUE(AtRest(form));
  check("resized");
  form.RunCommand("TBXItem55");  // captures the desktop: the window hides and shows again
  ASSERT_TRUE(AtRest(form));
  check("captured");
}

TEST(DialogPlaceUnderX, DialogsOpenCentredAndOnTheScreen) {
  for (const char* tool : {"xvfb-run", "Xvfb", "openbox", "convert"})
    if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
  TempDir dir;
  fs::create_directories(dir.File("home"));
  std::ofstream(dir.File("home/settings.ini")) << "[options]\nSplash_Checked=False\n";
  ASSERT_TRUE(Succeeds("convert -size 64x48 gradient:red-blue '" + dir.File("home/picture.jpg") + "'"));
  EXPECT_EQ(FailureUnderOpenbox(dir, dir.File("home"), "DialogPlaceUnderXChild.Run", 600), "");
}

}  // namespace dialogplace_window_test
