// The PNG reader over any bytes: a load either fills an image of the header's
// size or sets the abort flag, in both pixel-format modes. What loads is
// written again and must read back. Streamed through a band pipe to a reader
// on another thread, the load fails as it does, or hands on the rows of its
// bitmap and leaves its own bitmap empty. The content test keeps the position.
// Inputs of odd length get their chunk CRCs set right first, so that changed
// chunk contents reach the decoder.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/bitmap/iemask.h"
#include "ieimage/codecs/png/pngcodec.h"
#include "ieimage/io/iebandpipe.h"
#include "ieimage/io/ieprogress.h"
#include "ieimage/io/ioparams.h"

namespace {

uint32_t BE32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

bool Load(std::vector<uint8_t> bytes, TIEBitmap& bitmap, TIOParamsVals& params, TIEBandPipe* pipe = nullptr) {
  TMemoryStream stream(std::move(bytes));
  bool aborted = false;
  TIEProgressRecord progress;
  progress.AbortFlag = &aborted;
  ReadPNGStream(stream, bitmap, params, progress, false, pipe);
  return !aborted;
}

// The load streamed in bands of 16 rows, two going round, against the
// load into a bitmap (loaded: whether that one succeeded).
void CheckStreamed(const std::vector<uint8_t>& bytes, TIEBitmap& bitmap, bool loaded) {
  TIEBandPipe pipe(2, 1);
  std::vector<uint8_t> rows;
  bool whole = false;
  std::thread reader([&] {
    int w = 0, h = 0, count = 0;
    TIEPixelFormat format = ieNull;
    if (!pipe.WaitBegin(w, h, format)) return;
    pipe.Accept(true);
    while (TIEBitmap* band = pipe.Next(count)) {
      for (int i = 0; i < count; ++i) rows.insert(rows.end(), band->GetScanline(i), band->GetScanline(i) + 3 * w);
      pipe.Release();
    }
    whole = pipe.WaitEnd();
  });
  TIEBitmap empty;
  TIOParamsVals params;
  const bool streamedLoad = Load(bytes, empty, params, &pipe);
  reader.join();
  if (streamedLoad != loaded || (pipe.Streamed() && whole != loaded)) std::abort();
  if (!pipe.Streamed() || !loaded) return;
  if (!empty.IsEmpty() || bitmap.GetPixelFormat() != ie24RGB ||
      rows.size() != size_t(3) * bitmap.GetWidth() * bitmap.GetHeight())
    std::abort();
  const size_t rowBytes = size_t(3) * bitmap.GetWidth();
  for (int y = 0; y < bitmap.GetHeight(); ++y)
    if (std::memcmp(bitmap.GetScanline(y), rows.data() + rowBytes * size_t(y), rowBytes) != 0) std::abort();
}

void FixCRCs(std::vector<uint8_t>& b) {
  for (size_t at = 8; at + 12 <= b.size();) {
    const uint32_t length = BE32(&b[at]);
    if (length > b.size() - at - 12) return;
    const uint32_t crc = static_cast<uint32_t>(crc32(0, &b[at + 4], length + 4));
    for (int i = 0; i < 4; ++i) b[at + 8 + length + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    at += 12 + length;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The header's width and height (IHDR comes first): images the fuzzer would
  // spend its time allocating are left out.
  if (size >= 24 && uint64_t{BE32(data + 16)} * BE32(data + 20) > (1u << 20)) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  if (size % 2) FixCRCs(bytes);
  {
    TMemoryStream probe(bytes);
    IsPNGStream(probe);
    if (probe.Position() != 0) std::abort();
  }
  for (const bool native : {false, true}) {
    TIEBitmap bitmap;
    TIOParamsVals params;
    params.ISNATIVEPIXELFORMAT = native;
    const bool loaded = Load(bytes, bitmap, params);
    if (!native) CheckStreamed(bytes, bitmap, loaded);
    if (!loaded) continue;
    if (bitmap.GetWidth() != params.WIDTH || bitmap.GetHeight() != params.HEIGHT) std::abort();
    if (int64_t{bitmap.GetWidth()} * bitmap.GetHeight() > 4096) continue;
    // Written as read (depth, samples, interlacing), the alpha channel as mask.
    std::unique_ptr<TIEMask> mask;
    if (bitmap.HasAlphaChannel()) {
      mask = std::make_unique<TIEMask>();
      bitmap.GetAlphaChannel()->CopyToTIEMask(*mask);
    }
    TMemoryStream out;
    bool aborted = false;
    TIEProgressRecord progress;
    progress.AbortFlag = &aborted;
    WritePNGStream(out, bitmap, params, progress, mask.get());
    TIEBitmap again;
    TIOParamsVals paramsAgain;
    if (aborted || !Load(out.TakeBytes(), again, paramsAgain) || again.GetWidth() != bitmap.GetWidth())
      std::abort();
  }
  return 0;
}
