#pragma once
// Worker bands of the resamplers and their progress. Rows of one pass are
// split into bands, one per worker; the calling thread waits and is the only
// thread that calls the progress callback, with the count of rows the workers
// have published through an atomic.
#include <atomic>
#include <cstdint>
#include <functional>

#include "ieimage/bitmap/iebitmap.h"
#include "platform/object.h"

// The hot loops of the resamplers: vectorised, built for the base instruction
// set and for AVX2 (chosen when the program starts). Integer loops give the
// same values either way.
#if defined(__clang__)
#define IE_HOT_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define IE_HOT_LOOP __attribute__((target_clones("avx2", "default"), optimize("O3")))
#endif

// Progress in units (rows) of a whole call: percent =
// Trunc((units x num div den) x factor), reported on the calling thread when
// it differs from the last value.
class TIEResampleProgress {
public:
  TIEResampleProgress(TObject* sender, const TIEProgressEvent& callback, double factor, int64_t num = 1,
                      int64_t den = 1)
      : FSender(sender), FCallback(callback), FFactor(factor), FNum(num), FDen(den) {}
  bool Active() const { return static_cast<bool>(FCallback); }
  void Report(int64_t units);

private:
  TObject* FSender;
  const TIEProgressEvent& FCallback;
  double FFactor;
  int64_t FNum, FDen;
  int FLast = -1;
};

// What a band's body calls after each row it finished.
class TIEBandTicker {
public:
  void Row() {
    const int64_t done = FDone->fetch_add(1, std::memory_order_relaxed) + 1;
    if (FInline) FInline->Report(FBase + done);
  }

private:
  friend void IERunBands(int, int, TIEResampleProgress*, int64_t, const std::function<void(int, int, TIEBandTicker&)>&);
  std::atomic<int64_t>* FDone = nullptr;
  TIEResampleProgress* FInline = nullptr;  // set when the band runs on the calling thread
  int64_t FBase = 0;
};

// Gives target the pixel format the path writes, at its size (reallocated
// when it has another); false when that cannot be had.
bool IETargetFormat(TIEBitmap& target, TIEPixelFormat format);

// Workers for a pass over the given bitmaps: the injected count or one per
// core, and a single one when a bitmap is not held in memory (its rows are
// mapped one at a time).
int IEResampleWorkersFor(const TIEBitmap& a, const TIEBitmap* b = nullptr);
// The same for a pass over this many pixels held in memory.
int IEWorkersForPixels(int64_t pixels);

// Splits rows 0..total-1 into `workers` bands (b = total div workers rows
// each, the last band the rest) and runs body(first, count, ticker) for each,
// on worker threads when more than one. Progress units are base + rows done.
// Exceptions of a band are raised here after every band ended.
void IERunBands(int total, int workers, TIEResampleProgress* progress, int64_t base,
                const std::function<void(int first, int count, TIEBandTicker& ticker)>& body);

// Items 0..items-1 handed to the workers in turn: each worker asks for the
// next item not yet taken, so that one slowed by other programs takes fewer.
class TIETurns {
public:
  explicit TIETurns(int items) : FItems(items) {}
  // The next item in item, or false when every one is taken.
  bool Take(int& item) {
    item = FNext.fetch_add(1, std::memory_order_relaxed);
    return item < FItems;
  }

private:
  const int FItems;
  std::atomic<int> FNext{0};
};

// Runs body(slot, turns, ticker) once on each of min(workers, items)
// workers (slots 0, 1, ...), which take the items from turns; progress as
// IERunBands.
void IERunInTurn(int items, int workers, TIEResampleProgress* progress, int64_t base,
                 const std::function<void(int slot, TIETurns& turns, TIEBandTicker& ticker)>& body);

// Rows 0..total-1 in rounds of `round` rows for a stream that must see them
// in order: the workers (`workers` of them, in slots 0..workers-1) claim
// rounds in turn; for each, before(slot, first, count) runs beside the
// others, then ordered(slot, first, count) after the ordered step of every
// earlier round, then after(slot, first, count) beside the others again. An
// ordered step that returns false ends the run after its round: no later
// round has its ordered or after step. Progress counts the rows of finished
// rounds, as IERunBands does. Exceptions are raised here after every worker
// ended.
using TIERoundStep = std::function<void(int slot, int first, int count)>;
void IERunOrderedRounds(int total, int round, int workers, TIEResampleProgress* progress, const TIERoundStep& before,
                        const std::function<bool(int slot, int first, int count)>& ordered,
                        const TIERoundStep& after);
