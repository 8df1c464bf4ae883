#pragma once
// Rows handed in bands from a decoder on one thread to a writer on another,
// so that a conversion that changes no pixel never holds the picture: the
// decoder fills one of a few small band bitmaps while the writer codes the
// bands before it, and waits while all of them are full. The writer answers
// the decoder's offer (size and pixel format) before any row moves; a
// decoder that is refused fills its own bitmap as usual. The command line
// streams a PNG file into a JPEG file this way (jpegahead.h).
//
//   decoder: if (pipe.Begin(w, h, ie24RGB)) for (...) { fill pipe.Band(); pipe.Pass(rows); }  pipe.End(whole);
//   writer:  if (pipe.WaitBegin(w, h, f)) { pipe.Accept(ok);
//              while (TIEBitmap* band = pipe.Next(rows)) { code its rows; pipe.Release(); } whole = pipe.WaitEnd(); }
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"

class TIEBandPipe {
public:
  // bands: how many go round (at least 2); bandBytes: about how much each
  // holds (at least 16 rows, whole rows).
  explicit TIEBandPipe(int bands = 4, int64_t bandBytes = int64_t{512} << 10);
  TIEBandPipe(const TIEBandPipe&) = delete;
  TIEBandPipe& operator=(const TIEBandPipe&) = delete;

  // ---- decoder side
  // Offers a width x height picture of format, its rows to come from the
  // top, and waits for the writer's answer: true when the rows go through
  // the bands (the decoder then allocates no picture of its own).
  bool Begin(int width, int height, TIEPixelFormat format);
  // The band to fill next, of the picture's width and format (its alpha
  // channel made when asked for), its row 0 the first row not yet passed;
  // waits while the writer still codes every band. Once the writer quit,
  // the same band comes back at once and its rows go nowhere.
  TIEBitmap& Band();
  // The band of Band() holds rows (from its top) for the writer.
  void Pass(int rows);
  // The decoder ended: whole when every row was passed and the picture is
  // what the decoder delivers (no failure). Only the first call counts;
  // the owner calls it too, as the decoder may never have begun.
  void End(bool whole);
  // Whether the decoder's rows went through the bands.
  bool Streamed() const;

  // ---- writer side
  // Waits for the decoder's offer; false when it ended without one.
  bool WaitBegin(int& width, int& height, TIEPixelFormat& format);
  // The answer to the offer; given before the offer (no writer to take it),
  // the offer is refused at once. Only the first call counts.
  void Accept(bool take);
  // The next band passed and its rows; nullptr at the end, or at once when
  // the decoder ended with a failure. Release it when coded.
  TIEBitmap* Next(int& rows);
  void Release();
  // The writer gives up: the decoder is never held again.
  void Quit();
  // Waits until the decoder ended; whether it ended whole.
  bool WaitEnd();

private:
  enum TAnswer { aNone, aTake, aRefuse };
  mutable std::mutex FLock;
  std::condition_variable FChanged;
  const int FBandCount;
  const int64_t FBandBytes;
  std::vector<std::unique_ptr<TIEBitmap>> FBands;
  std::vector<int> FRows;  // rows passed in each band
  int FWidth = 0, FHeight = 0;
  TIEPixelFormat FFormat = ieNull;
  bool FOffered = false, FEnded = false, FWhole = false, FQuit = false;
  TAnswer FAnswer = aNone;
  int64_t FPassed = 0, FReleased = 0;  // bands passed and released so far
};
