// Rows handed in bands between a decoder and a writer on two threads.
#include "ieimage/io/iebandpipe.h"

#include <algorithm>

#include "ieimage/core/ieutils.h"

// At least two bands exist so that the decoder can fill one while the writer still codes another;
// a request for 0 or 1 becomes 2.
TIEBandPipe::TIEBandPipe(int bands, int64_t bandBytes)
    : FBandCount(std::max(bands, 2)), FBandBytes(bandBytes), FRows(static_cast<size_t>(FBandCount), 0) {}

bool TIEBandPipe::Begin(int width, int height, TIEPixelFormat format) {
  std::unique_lock<std::mutex> g(FLock);
  // A repeated offer, an ended pipe or an answer already given as refusal fails here without
  // waiting, as no further answer would come.
  if (FOffered || FEnded || FAnswer == aRefuse || width < 1 || height < 1) return false;
  const int64_t rowBytes = IEBitmapRowLen(width, IEPixelFormatBits[format], 32);
  // Rows per band: 524288 bytes over rows of 3000 bytes give 174; very wide rows still get 16, and
  // a picture 100 rows high gets bands of 100.
  const int64_t fitting = FBandBytes / std::max<int64_t>(rowBytes, 1);
  const int rows = static_cast<int>(std::min<int64_t>(std::max<int64_t>(fitting, 16), height));
  try {
    for (int i = 0; i < FBandCount; ++i) {
      auto band = std::make_unique<TIEBitmap>();
      if (!band->Allocate(width, rows, format)) return false;
      FBands.push_back(std::move(band));
    }
  } catch (...) {
    FBands.clear();
    return false;
  }
  FWidth = width, FHeight = height, FFormat = format;
  // Set only once every band exists, since the writer wakes on this flag. The wait below gives up
  // the lock, which lets Accept store its answer.
  FOffered = true;
  FChanged.notify_all();
  FChanged.wait(g, [this] { return FAnswer != aNone; });
  if (FAnswer == aTake) return true;
  FBands.clear();
  return false;
}

TIEBitmap& TIEBandPipe::Band() {
  std::unique_lock<std::mutex> g(FLock);
  // The difference is the number of bands still with the writer. With 4 bands, 6 passed and 2
  // released the decoder waits; one release later it gets slot 6 % 4 = 2. It fills the band
  // without the lock, which works because Next hands out only bands already passed.
  FChanged.wait(g, [this] { return FQuit || FPassed - FReleased < FBandCount; });
  return *FBands[static_cast<size_t>(FPassed % FBandCount)];
}

void TIEBandPipe::Pass(int rows) {
  std::lock_guard<std::mutex> g(FLock);
  // The counter stays frozen after Quit, so Band keeps returning the same slot.
  if (FQuit) return;
  FRows[static_cast<size_t>(FPassed % FBandCount)] = rows;
  ++FPassed;
  FChanged.notify_all();
}

void TIEBandPipe::End(bool whole) {
  std::lock_guard<std::mutex> g(FLock);
  if (FEnded) return;
  FEnded = true;
  FWhole = whole;
  FChanged.notify_all();
}

bool TIEBandPipe::Streamed() const {
  std::lock_guard<std::mutex> g(FLock);
  return FOffered && FAnswer == aTake;
}

bool TIEBandPipe::WaitBegin(int& width, int& height, TIEPixelFormat& format) {
  std::unique_lock<std::mutex> g(FLock);
  FChanged.wait(g, [this] { return FOffered || FEnded; });
  if (!FOffered) return false;
  width = FWidth, height = FHeight, format = FFormat;
  return true;
}

void TIEBandPipe::Accept(bool take) {
  std::lock_guard<std::mutex> g(FLock);
  if (FAnswer != aNone) return;
  // Without an offer even a take becomes a refusal, which a later Begin sees at once.
  FAnswer = take && FOffered ? aTake : aRefuse;
  FChanged.notify_all();
}

TIEBitmap* TIEBandPipe::Next(int& rows) {
  std::unique_lock<std::mutex> g(FLock);
  FChanged.wait(g, [this] { return FReleased < FPassed || FEnded; });
  // After a whole end the bands still queued are handed out first; after a failed end they are
  // dropped.
  if (FReleased == FPassed || (FEnded && !FWhole)) return nullptr;
  const size_t i = static_cast<size_t>(FReleased % FBandCount);
  rows = FRows[i];
  return FBands[i].get();
}

void TIEBandPipe::Release() {
  std::lock_guard<std::mutex> g(FLock);
  // The guard keeps the released count from overtaking the passed count when nothing is
  // outstanding.
  if (FReleased < FPassed) ++FReleased;
  FChanged.notify_all();
}

void TIEBandPipe::Quit() {
  std::lock_guard<std::mutex> g(FLock);
  FQuit = true;
  FChanged.notify_all();
}

bool TIEBandPipe::WaitEnd() {
  std::unique_lock<std::mutex> g(FLock);
  FChanged.wait(g, [this] { return FEnded; });
  return FWhole;
}
