// Worker bands of the resamplers and their progress.
#include "ieimage/proc/ieresample_workers.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "ieimage/core/iethreadpool.h"
#include "ieimage/proc/ieresample.h"
#include "platform/cpuinfo.h"

namespace {
// Zero means no override. IEWorkersForPixels returns a positive value as it stands, ahead of the
// pixel count, the core count and the thread's own limit.
std::atomic<int> ResampleWorkers{0};
// Read on the thread that asks for a worker count, so it caps only passes sized there; zero means
// no cap.
thread_local int ThreadWorkerLimit = 0;

// Below this many pixels (source and target) a pass is not worth a thread.
constexpr int64_t kPixelsPerWorker = 1 << 18;
}  // namespace

void IESetResampleWorkers(int count) { ResampleWorkers.store(count < 0 ? 0 : count); }
int IEGetResampleWorkers() { return ResampleWorkers.load(); }
void IESetThreadResampleWorkerLimit(int count) { ThreadWorkerLimit = count < 0 ? 0 : count; }

void TIEResampleProgress::Report(int64_t units) {
  if (!FCallback) return;
  // The integer division truncates before the factor applies. With num and den 1 and a factor of
  // 0.5, 51 units give 25.5, reported as 25.
  const int per = static_cast<int>(static_cast<double>(units * FNum / FDen) * FFactor);
  if (per == FLast) return;
  FLast = per;
  FCallback(FSender, per);
}

bool IETargetFormat(TIEBitmap& target, TIEPixelFormat format) {
  return target.GetPixelFormat() == format || target.Allocate(target.GetWidth(), target.GetHeight(), format);
}

int IEResampleWorkersFor(const TIEBitmap& a, const TIEBitmap* b) {
  if (a.GetLocation() != ieMemory || (b && b->GetLocation() != ieMemory)) return 1;
  return IEWorkersForPixels(int64_t{a.GetWidth()} * a.GetHeight() + (b ? int64_t{b->GetWidth()} * b->GetHeight() : 0));
}

int IEWorkersForPixels(int64_t pixels) {
  const int injected = IEGetResampleWorkers();
  if (injected > 0) return injected;
  // Two bitmaps of 1000 x 1000 make 2,000,000 pixels; divided by 262,144 that gives 7 workers, or
  // the core count if lower.
  int64_t workers = std::clamp<int64_t>(pixels / kPixelsPerWorker, 1, IEGetCoreCount());
  if (ThreadWorkerLimit > 0) workers = std::min<int64_t>(workers, ThreadWorkerLimit);
  return static_cast<int>(workers);
}

void IERunBands(int total, int workers, TIEResampleProgress* progress, int64_t base,
                const std::function<void(int, int, TIEBandTicker&)>& body) {
  if (total <= 0) return;
  if (workers < 1) workers = 1;
  std::atomic<int64_t> done{0};
  if (workers == 1) {
    TIEBandTicker ticker;
    ticker.FDone = &done;
    ticker.FInline = progress && progress->Active() ? progress : nullptr;
    ticker.FBase = base;
    body(0, total, ticker);
    return;
  }

  std::mutex lock;
  std::condition_variable ended;
  int running = workers;
  const int b = total / workers;
  TIEThreadPool pool;
  for (int i = 0; i < workers; ++i) {
    const int first = i * b;
    // Ten rows on three workers give bands of 3, 3 and 4. With fewer rows than workers b is 0, and
    // the last band takes every row.
    const int count = i == workers - 1 ? total - first : b;
    pool.AddOrRun([&, first, count] {
      struct TEnd {  // counts the band out also when it raises
        std::mutex& lock;
        std::condition_variable& ended;
        int& running;
        ~TEnd() {
          std::lock_guard<std::mutex> g(lock);
          --running;
          ended.notify_one();
        }
      } end{lock, ended, running};
      // FInline stays null here, so Row() only counts and the callback is left to the calling
      // thread.
      TIEBandTicker ticker;
      ticker.FDone = &done;
      ticker.FBase = base;
      if (count > 0) body(first, count, ticker);
    });
  }
  if (progress && progress->Active()) {
    std::unique_lock<std::mutex> g(lock);
    while (running > 0) {
      // Finished rows do not signal, only ended bands do; the timeout is what lets progress move
      // while bands run.
      ended.wait_for(g, std::chrono::milliseconds(15));
      // Released so that a slow callback does not hold up bands that are counting themselves out.
      g.unlock();
      progress->Report(base + done.load(std::memory_order_relaxed));
      g.lock();
    }
    g.unlock();
    // Catches rows counted after the last report in the loop, or all of them if the loop never
    // ran.
    progress->Report(base + done.load(std::memory_order_relaxed));
  }
  pool.WaitAll();
}

void IERunInTurn(int items, int workers, TIEResampleProgress* progress, int64_t base,
                 const std::function<void(int, TIETurns&, TIEBandTicker&)>& body) {
  if (items <= 0) return;
  TIETurns turns(items);
  const int n = std::clamp(workers, 1, items);
  // With as many rows as workers each band is one row, so its first index serves as the slot
  // number.
  IERunBands(n, n, progress, base, [&](int slot, int, TIEBandTicker& ticker) { body(slot, turns, ticker); });
}

void IERunOrderedRounds(int total, int round, int workers, TIEResampleProgress* progress, const TIERoundStep& before,
                        const std::function<bool(int, int, int)>& ordered, const TIERoundStep& after) {
  if (total <= 0) return;
  round = std::max(round, 1);
  // A total of 100 in rounds of 32 gives 4 rounds, the last of 4 rows. The sum is 64-bit so that
  // it cannot overflow.
  const int rounds = static_cast<int>((int64_t{total} + round - 1) / round);
  workers = std::clamp(workers, 1, rounds);
  std::mutex lock;
  std::condition_variable turned;
  int turn = 0;          // the round whose ordered step is next
  bool stopped = false;  // an ordered step ended the run, or a step raised
  IERunInTurn(rounds, workers, progress, 0, [&](int slot, TIETurns& turns, TIEBandTicker& ticker) {
    // A step that raises stops the run, so that no worker waits for its turn.
    struct TStopOnRaise {
      std::mutex& lock;
      std::condition_variable& turned;
      bool& stopped;
      bool armed = true;
      ~TStopOnRaise() {
        if (!armed) return;
        std::lock_guard<std::mutex> g(lock);
        stopped = true;
        turned.notify_all();
      }
    } guard{lock, turned, stopped};
    for (int r; turns.Take(r);) {
      const int first = r * round, count = std::min(round, total - first);
      before(slot, first, count);
      {
        std::unique_lock<std::mutex> g(lock);
        // Rounds are claimed in rising order, so the round whose turn it is already has a worker
        // and the wait cannot deadlock.
        turned.wait(g, [&] { return turn == r || stopped; });
        if (stopped) break;
      }
      // Runs without the lock: turn stays at r until this worker moves it, which keeps other
      // ordered steps out.
      const bool more = ordered(slot, first, count);
      {
        std::lock_guard<std::mutex> g(lock);
        if (more) turn = r + 1;
        else stopped = true;
        // Waiters hold different rounds, so waking just one could miss the one whose turn has
        // come.
        turned.notify_all();
      }
      after(slot, first, count);
      for (int i = 0; i < count; ++i) ticker.Row();
      if (!more) break;
    }
    guard.armed = false;
  });
}
