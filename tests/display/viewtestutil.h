#pragma once
// Helpers of the display tests: one QApplication for the process, images
// with known pixels, and screenshots of a view's client area.
#include <QApplication>
#include <QImage>
#include <QPixmap>

#include "display/imageview.h"
#include "ieimage/bitmap/iebitmap.h"

inline void EnsureQApp() {
  static int argc = 1;
  static char name[] = "display_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = QApplication::instance() ? nullptr : new QApplication(argc, argv);
  (void)app;
}

// A view shown at a fixed size, without a frame; scroll bars as needed.
inline std::unique_ptr<TIEImageView> MakeView(int width, int height) {
  EnsureQApp();
  auto view = std::make_unique<TIEImageView>();
  view->setFrameShape(QFrame::NoFrame);
  view->resize(width, height);
  view->show();
  return view;
}

// An ie24RGB image whose pixel (x, y) is (x * 7, y * 11, x + y) as red,
// green, blue (mod 256).
inline void FillPattern(TIEBitmap& b, int width, int height) {
  b.Allocate(width, height, ie24RGB);
  for (int y = 0; y < height; ++y) {
    TRGB* row = reinterpret_cast<TRGB*>(b.GetScanline(y));
    for (int x = 0; x < width; ++x)
      row[x] = TRGB{static_cast<uint8_t>(x + y), static_cast<uint8_t>(y * 11), static_cast<uint8_t>(x * 7)};
  }
}

inline QImage Screenshot(TIEImageView& view) {
  return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

inline QRgb Rgb(TRGB c) { return qRgb(c.r, c.g, c.b); }

// Counts a signal's emissions and keeps the last int argument.
struct SignalCount {
  int count = 0;
  int last = -1;
};
template <class Signal> std::shared_ptr<SignalCount> CountSignal(TIEImageView* view, Signal signal) {
  auto c = std::make_shared<SignalCount>();
  QObject::connect(view, signal, view, [c](auto... args) {
    ++c->count;
    ((c->last = static_cast<int>(args)), ...);
  });
  return c;
}
