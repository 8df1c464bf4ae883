// The main window's phases inside one process, offscreen, for profiling:
// starts the main window with a photo as `mvn photo.jpg` does and prints the
// time from the start of main() until the photo is shown fitted and painted
// into an offscreen image, split into its phases; with --next it then steps
// through the photo's folder and prints the time of each step (the step and
// a grab of the window); --dwell=MS lets the window run MS milliseconds
// before each step (a person looking at the photo; the time of the step
// alone is measured; each step's time is printed with its start on the
// monotonic clock, to find it in a profile); --shot=FILE.png saves the
// window as it was first shown.
// These figures leave out what happens before main() (loading the program
// and its libraries) and the X server (window manager, the transfer of the
// picture to the screen): what a person waits for is timed by
// bench/viewers.sh (bench/jobs/window_open.sh, window_next.sh).
#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "app/mainwindow/widgets/mainform.h"
#include "display/windowstart.h"
#include "ieimage/core/iesetup.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: window_tool PHOTO [--next [--dwell=MS]] [--shot=FILE.png]\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const auto since = [&start] {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  IEInitialize();
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  KeepScreenBuffersInHeap();  // as the program's own start does
  QApplication application(argc, argv);
  const double started = since();
  TMainForm form(argv[1]);
  form.resize(1280, 800);
  const double created = since();
  form.show();  // the first show opens the photo, fitted
  const double opened = since();
  const QPixmap shot = form.grab();  // painted
  for (int i = 2; i < argc; ++i)
    if (std::strncmp(argv[i], "--shot=", 7) == 0) shot.save(argv[i] + 7);
  std::printf(
      "in-process open, offscreen, from main() until painted: %.1f ms (application %.1f, window %.1f, open %.1f, "
      "paint %.1f)\n",
      since(), started, created - started, opened - created, since() - opened);
  int dwell = 0;
  for (int i = 2; i < argc; ++i)
    if (std::strncmp(argv[i], "--dwell=", 8) == 0) dwell = std::atoi(argv[i] + 8);
  if (argc > 2 && std::strcmp(argv[2], "--next") == 0) {
    double worst = 0, total = 0;
    int steps = 0;
    // Each step paints into the same pixmap, as a window paints into the same
    // backing store: a new pixmap a step would add its first touch of 4 MB
    // (about 5 ms of page faults) to the first step only, since the freed
    // block is reused after it.
    QPixmap painted(form.size());
    form.render(&painted);  // the window's first paint into its backing store
    while (form.Action("Next1")->isEnabled()) {
      QElapsedTimer looking;
      looking.start();
      while (looking.elapsed() < dwell) {  // without taking a core of its own
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      const auto before = std::chrono::steady_clock::now();
      form.RunCommand("Next1");
      const double ran = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count();
      form.render(&painted);
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count();
      worst = std::max(worst, ms), total += ms, ++steps;
      // The start on the monotonic clock: `perf record -k CLOCK_MONOTONIC` shows the same times.
      std::printf("in-process step %d: %.1f ms (the command %.1f ms), at %.6f s\n", steps, ms, ran,
                  std::chrono::duration<double>(before.time_since_epoch()).count());
    }
    if (steps)
      std::printf("in-process step, offscreen, until painted: %d steps, mean %.1f ms, worst %.1f ms (%d ms looked at each)\n",
                  steps, total / steps, worst, dwell);
  }
  IEFinalize();
  return form.Document().HasImage() ? 0 : 1;
}
