// Rows handed from one thread to another as they are done.
#include "ieimage/io/ierowfeed.h"

#include "ieimage/bitmap/iebitmap.h"

void TIERowCount::Publish(uint32_t rows) {
  uint32_t value = FValue.load();
  do {
    if (value & kEnded) return;
  } while (!FValue.compare_exchange_weak(value, rows));
  if (rows >= FWanted.load()) FValue.notify_all();
}

void TIERowCount::End() {
  FValue.fetch_or(kEnded);
  FValue.notify_all();
}

bool TIERowCount::WaitFor(uint32_t target) {
  for (;;) {
    const uint32_t value = FValue.load();
    if ((value & ~kEnded) >= target) break;
    if (value & kEnded) {
      FWanted.store(~0u);
      return false;
    }
    // Seen by a Publish that follows, or that Publish changed the value
    // before the wait below, which then returns at once.
    FWanted.store(target);
    if (FValue.load() == value) FValue.wait(value);
  }
  FWanted.store(~0u);
  return true;
}

void TIERowFeed::Begin(TIEBitmap& bitmap) {
  if (FBegun.Count() != 0 || bitmap.GetLocation() != ieMemory || bitmap.GetSegmentCount() != 0 ||
      bitmap.GetHeight() <= 0)
    return;
  FBitmap = &bitmap;
  FBegun.Publish(1);
}

void TIERowFeed::End(bool whole) {
  if (FEnded.exchange(true)) return;
  FWhole = whole;
  Rows.End();
  FBegun.End();
}

TIEBitmap* TIERowFeed::WaitBegin() { return FBegun.WaitFor(1) ? FBitmap : nullptr; }

bool TIERowFeed::WaitEnd() {
  FBegun.WaitFor(2);  // never published: returns at the end
  return FWhole;
}
