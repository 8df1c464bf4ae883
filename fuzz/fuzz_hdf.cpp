// The HDF plug-in's checks of a file before libhdf4 sees it: any bytes are
// walked without a fetch past their end, and what passes keeps the checks'
// promises: a picture of one or three components whose pixels the data can
// hold at the most any coding of HDF 4 yields; a picture the plug-in decodes
// itself decodes to its last row, in bands of any height.
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "plugins/hdf/hdfcontent.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  THDFBytes file = HDFBytesOf(bytes.data(), bytes.size());
  const auto fetch = file.Fetch;
  file.Fetch = [&](uint64_t at, uint8_t* to, size_t count) {
    if (at > size || count > size - at) std::abort();  // the checks fetch only what is there
    return fetch(at, to, count);
  };
  const THDFCheck check = CheckHDFFile(file);
  if (!check.Refusal.empty()) return 0;
  const THDFPicture& p = check.Picture;
  if ((p.Components != 1 && p.Components != 3) || p.Width <= 0 || p.Height <= 0 || p.Width > INT32_MAX ||
      p.Height > INT32_MAX)
    std::abort();
  // Deflate's 1032 bytes a byte, under run-length codes' 64.
  if (__int128(p.Width) * p.Height > __int128(1032) * 64 * __int128(size) + 16) std::abort();
  if (!p.OwnRows) return 0;
  uint8_t palette[768];
  if (p.Palette && !HDFPaletteOf(file, p, palette)) std::abort();
  THDFRows rows(file, p);
  const int64_t band = 1 + int64_t(size % 7);
  std::vector<uint8_t> samples(size_t(p.Width * p.Components * band));
  for (int64_t y = 0; y < p.Height; y += band)
    if (!rows.Next(samples.data(), std::min(band, p.Height - y))) std::abort();
  if (rows.Next(samples.data(), 1)) std::abort();  // no row past the last
  return 0;
}
