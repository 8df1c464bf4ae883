// The view's picture transitions: one 1920 x 1080 frame of each effect, at
// progress steps spread over the whole transition, as the view's paint makes
// it: BM_TransitionFrame renders the frame, BM_TransitionFramePainted renders
// it and draws it into an image of the window's backing-store format, which
// is the view's whole paint (left out: the copy of the backing store to the
// X server, the same for every frame). A smooth transition wants each frame
// within 16 ms (60 frames a second); "budget" is 16 ms over the time of a
// frame (above 1: in time). There is no outside program to compare with. Run
// it on one core: taskset -c N build/bin/bench_transitions
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <chrono>
#include <cstdlib>

#include "display/transitions.h"

namespace {

QImage Gradient(bool flip) {
  QImage image(1920, 1080, QImage::Format_RGB32);
  for (int y = 0; y < 1080; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < 1920; ++x) row[x] = flip ? qRgb(y / 5, x / 8, 200) : qRgb(x / 8, y / 5, (x + y) / 12);
  }
  return image;
}

TIETransitionRenderer& Renderer() {
  static TIETransitionRenderer renderer = [] {
    TIETransitionRenderer r;
    r.SetPictures(Gradient(false), Gradient(true));
    return r;
  }();
  return renderer;
}

// painted: the frame is also drawn, as the view's paint does, into an image
// of the backing store's format on X11 (32-bit RGB).
void TransitionFrames(benchmark::State& state, bool painted) {
  const int effect = static_cast<int>(state.range(0));
  state.SetLabel(IETransitionNames()[effect]);
  TIETransitionRenderer& renderer = Renderer();
  QImage frame, surface(1920, 1080, QImage::Format_RGB32);
  renderer.Render(effect, 0.5, frame);  // the frame buffer and any tables the effect keeps
  int step = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const double progress = 0.05 + 0.9 * ((step++ * 7) % 19) / 18.0;  // 0.05 .. 0.95
    renderer.Render(effect, progress, frame);
    if (painted) {
      QPainter painter(&surface);
      painter.drawImage(QPointF(0, 0), frame);
    }
    benchmark::DoNotOptimize(painted ? surface.constBits() : frame.constBits());
  }
  // 16 ms over the time a frame takes.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["budget"] = 0.016 * static_cast<double>(state.iterations()) / seconds;
}

void BM_TransitionFrame(benchmark::State& state) { TransitionFrames(state, false); }
void BM_TransitionFramePainted(benchmark::State& state) { TransitionFrames(state, true); }

}  // namespace

BENCHMARK(BM_TransitionFrame)->DenseRange(1, IETransitionCount - 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TransitionFramePainted)
    ->DenseRange(1, IETransitionCount - 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
