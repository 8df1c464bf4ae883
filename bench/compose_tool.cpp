// Runner of the composing jobs (bench/jobs/compose_*.sh): one composing
// command of the main window on a 24-megapixel picture made in memory, timed
// without the picture's making, with the growth of the peak resident memory
// over the image itself (69 MiB) beside it.
//   compose_tool --mask   a frame (1000 x 750, its corner black) stretched
//                         over the image as its mask
//   compose_tool --image  a 2000 x 1500 picture laid over the image at 128
//   compose_tool --text   a three-line caption across the image's width at
//                         the bottom, its box at 50 %
// Each runs as the window runs it: the undo point first, then the change.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "../tests/ieimage/fakeview.h"
#include "app/common/imagecompose.h"
#include "app/common/textdraw.h"
#include "app/mainwindow/editing.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iesetup.h"
#include "ieimage/proc/ieimageproc.h"

namespace {

double Millis(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

double PeakMiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

void Gradient(TIEBitmap& b, int w, int h) {
  b.Allocate(w, h, ie24RGB);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b.GetScanline(y);
    for (int x = 0; x < w; ++x) row[3 * x] = uint8_t(x), row[3 * x + 1] = uint8_t(y), row[3 * x + 2] = uint8_t(x + y);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  IEInitialize();
  FakeView view;
  TIEBitmap& image = view.Bitmap();
  Gradient(image, 6000, 4000);
  TIEBitmap picture;
  if (mode == "--mask") Gradient(picture, 1000, 750);
  else if (mode == "--image") Gradient(picture, 2000, 1500);
  TTextBox box;
  if (mode == "--text") {
    box.Lines = {"A caption across the picture", "on three lines", "at the bottom"};
    box.Font = "DejaVu Sans";
    box.Size = 96;
    box.FullWidth = true;
    box.Place = TTextBoxPlace::Bottom;
    box.Transparency = 50;
    MeasureTextLines(box.Font, box.Size, box.Lines);  // the text module loads before the clock starts
  } else if (mode != "--mask" && mode != "--image") {
    std::fprintf(stderr, "usage: compose_tool --mask|--image|--text\n");
    return 2;
  }
  TImageEditor editor(view);
  const double before = PeakMiB();
  const auto start = std::chrono::steady_clock::now();
  if (mode == "--mask") {
    editor.Step([&](TIEImageProc&) { LayMaskFrame(image, picture, false, true, 0); });
  } else if (mode == "--image") {
    editor.SaveUndoCopy();
    LayPictureOver(image, picture, 0xFFFFFF, 100, 100, 128);
  } else {
    editor.Step([&](TIEImageProc&) { AddTextBox(image, box); });
  }
  std::printf("%s 24 MP: %.1f ms, peak resident memory +%.0f MiB (the image is 69 MiB)\n", mode.c_str() + 2,
              Millis(start), PeakMiB() - before);
  return 0;
}
