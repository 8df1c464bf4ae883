// Runner of the editing jobs (bench/jobs/edit_*.sh): one editing operation
// of the main window on a large picture made in memory, timed without the
// picture's making.
//   edit_tool --fill     flood fill of a 50-megapixel uniform image
//   edit_tool --wand     magic wand (connected region) on the same image
//   edit_tool --count    distinct colours of a 100-megapixel image
//   edit_tool --pencil   a pencil stroke of 200 segments on a 48-megapixel
//                        image shown fitted in the view: each segment draws
//                        and repaints its dirty rectangle; prints the worst
//                        and mean frame time
//   edit_tool --undo     one editing step (undo point + negative) on a
//                        24-megapixel image; prints the growth of the peak
//                        resident memory over the image itself
#include <QApplication>
#include <QPixmap>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "app/mainwindow/editing.h"
#include "app/mainwindow/imageedits.h"
#include "display/imageview.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iesetup.h"
#include "ieimage/proc/ieimageproc.h"

namespace {

double Millis(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// Peak resident memory so far, in MiB (VmHWM).
double PeakMiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

void Uniform(TIEBitmap& b, int w, int h) {
  b.Allocate(w, h, ie24RGB);
  b.Fill(0x808080);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  IEInitialize();
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  TIEImageView view;
  TIEBitmap& image = *view.GetIEBitmap();
  if (mode == "--fill" || mode == "--wand") {
    Uniform(image, 8660, 5774);  // 50 megapixels
    view.Update();
    const auto start = std::chrono::steady_clock::now();
    if (mode == "--fill") {
      TImageEditor editor(view);
      editor.Proc().CastColor(10, 10, TRGB{0, 0, 255}, 1);
    } else {
      view.SetMagicWandMode(TIEMagicWandMode::Exclusive);
      view.SelectMagicWand(10, 10);
    }
    std::printf("%s 50 MP: %.1f ms\n", mode.c_str() + 2, Millis(start));
  } else if (mode == "--count") {
    image.Allocate(12500, 8000, ie24RGB);  // 100 megapixels of 2^24 colours and more
    for (int y = 0; y < 8000; ++y) {
      uint8_t* row = image.GetScanline(y);
      for (int x = 0; x < 12500; ++x) {
        const uint32_t v = static_cast<uint32_t>(y) * 12500u + static_cast<uint32_t>(x) * 2654435761u;
        row[3 * x] = v & 0xFF, row[3 * x + 1] = (v >> 8) & 0xFF, row[3 * x + 2] = (v >> 16) & 0xFF;
      }
    }
    view.Update();
    TImageEditor editor(view);
    const auto start = std::chrono::steady_clock::now();
    const int n = editor.Proc().CalcImageNumColors();
    std::printf("count 100 MP: %d colours in %.1f ms\n", n, Millis(start));
  } else if (mode == "--pencil") {
    Uniform(image, 8485, 5657);  // 48 megapixels
    view.resize(1280, 800);
    view.show();
    view.SetAutoFit(true);
    view.Update();
    view.SetAutoFit(false);
    view.viewport()->repaint();
    QPixmap frame(view.viewport()->size());
    TPencil pencil;
    pencil.Colour = 0x0000FF;
    pencil.Begin(image, 100, 100);
    double worst = 0, total = 0;
    constexpr int Segments = 200;
    for (int i = 1; i <= Segments; ++i) {
      const auto start = std::chrono::steady_clock::now();
      pencil.ResetDirty();
      pencil.LineTo(image, 100 + 40 * i, 100 + 25 * i);
      const TImageRegion& d = pencil.Dirty();
      view.UpdateRect(d.x1, d.y1, d.x2, d.y2);
      // The paint the update asks for: the client rectangle over the dirty pixels.
      const QRect client(QPoint(view.XBmp2Scr(d.x1) - 1, view.YBmp2Scr(d.y1) - 1),
                         QPoint(view.XBmp2Scr(d.x2) + 1, view.YBmp2Scr(d.y2) + 1));
      view.viewport()->render(&frame, client.topLeft(), QRegion(client));
      const double ms = Millis(start);
      worst = std::max(worst, ms);
      total += ms;
    }
    std::printf("pencil 48 MP: worst frame %.2f ms, mean %.2f ms\n", worst, total / Segments);
  } else if (mode == "--undo") {
    Uniform(image, 6000, 4000);  // 24 megapixels, 69 MiB
    view.Update();
    TImageEditor editor(view);
    const double before = PeakMiB();
    const auto start = std::chrono::steady_clock::now();
    editor.Step([](TIEImageProc& p) { p.Negative(); });
    std::printf("undo step 24 MP: %.1f ms, peak resident memory %.0f MiB -> %.0f MiB (+%.0f MiB; the image is 69 MiB)\n",
                Millis(start), before, PeakMiB(), PeakMiB() - before);
  } else {
    std::fprintf(stderr, "usage: edit_tool --fill|--wand|--count|--pencil|--undo\n");
    return 2;
  }
  return 0;
}
