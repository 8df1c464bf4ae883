// The HDF plug-in's checks of a file before libhdf4 sees it: any bytes are
// walked without a fetch past their end, and what passes keeps the checks'
// promises: a picture of one or three components whose pixels the data can
// hold at the most any coding of HDF 4 yields.
#include <cstdint>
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
  return 0;
}
