// Rows handed from one thread to another as they are done.
#include "ieimage/io/ierowfeed.h"

#include "ieimage/bitmap/iebitmap.h"

void TIERowCount::Publish(uint32_t rows) {
  FValue.store(rows);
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
  if (bitmap.GetLocation() != ieMemory || bitmap.GetSegmentCount() != 0 || bitmap.GetHeight() <= 0) return;
  FBitmap = &bitmap;
  FBegun.Publish(1);
}

void TIERowFeed::End() {
  Rows.End();
  FBegun.End();
}

TIEBitmap* TIERowFeed::WaitBegin() { return FBegun.WaitFor(1) ? FBitmap : nullptr; }
