#pragma once
// Rows handed from one thread to another as they are done: a count that one
// side raises and the other waits on, and the feed of a bitmap's rows that a
// decoder fills (the command line encodes a JPEG while a PNG is still being
// read). The waiting side sleeps until its target is reached, so a fast
// reader of a slow writer wakes once per target, not once per row.
//
//   TIERowFeed feed;                  // decoder thread: feed.Begin(bitmap); feed.Rows.Publish(y + 1); feed.End(ok);
//   TIEBitmap* b = feed.WaitBegin();  // other thread: if (b && feed.Rows.WaitFor(y + 1)) use row y;
//                                     //               at last feed.WaitEnd(): whether the decode succeeded
#include <atomic>
#include <cstdint>

class TIEBitmap;

class TIERowCount {
public:
  // Raises the count (rows 0 to rows - 1 are done); wakes a waiter whose
  // target it reaches. Nothing once ended.
  void Publish(uint32_t rows);
  // No more rows: wakes the waiter. Further calls do nothing.
  void End();
  // Sleeps until the count reaches target (true) or it ended below it (false).
  bool WaitFor(uint32_t target);
  uint32_t Count() const { return FValue.load() & ~kEnded; }
  bool Ended() const { return (FValue.load() & kEnded) != 0; }

private:
  static constexpr uint32_t kEnded = 0x80000000u;  // counts stay below 2^31
  std::atomic<uint32_t> FValue{0};
  std::atomic<uint32_t> FWanted{~0u};
};

// Which bitmap a decoder fills and how many of its rows are final (its last
// pass done, colours converted): a reader on another thread may read those
// rows while later ones are decoded. Only bitmaps with their rows in one
// block of memory are announced (GetScanline is then only arithmetic).
class TIERowFeed {
public:
  // Decoder side: the bitmap is allocated, its rows come in order from the
  // top. Nothing else of the bitmap changes until End.
  void Begin(TIEBitmap& bitmap);
  TIERowCount Rows;
  // The decoder ended, after its last write: whole when the bitmap is what
  // it delivers (no failure). Only the first call counts.
  void End(bool whole);
  // Reader side: the announced bitmap, or nullptr when the feed ended without one.
  TIEBitmap* WaitBegin();
  // Sleeps until the feed ended; whether the decoder called it whole.
  bool WaitEnd();

private:
  TIEBitmap* FBitmap = nullptr;  // written before FBegun is published
  TIERowCount FBegun;            // 1 once Begin ran
  std::atomic<bool> FEnded{false}, FWhole{false};
};
