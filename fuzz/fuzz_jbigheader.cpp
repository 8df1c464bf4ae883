// The JBIG plug-in's weighing of a bi-level image entity: any bytes are
// parsed, their stripe ends counted and the work weighed without reading
// past them; what passes keeps its promises (sides, work, stripe ends), and
// small pictures that pass are decoded by jbigkit as the plug-in does, to
// the size the header gave.
extern "C" {
#include <jbig.h>
}

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "plugins/jbig/jbigheader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  TJBIGHeader h;
  if (ParseJBIGHeader(bytes.data(), bytes.size(), h)) {
    const TJBIGStripeData found = ScanJBIGStripes(bytes.data(), bytes.size(), h);
    if (found.Bytes > size) std::abort();
  }
  if (!JBIGMayDecode(bytes.data(), bytes.size(), h)) return 0;
  if (h.Width > kJBIGMaxSide || h.Height > kJBIGMaxSide || JBIGDecodedPixels(h) > kJBIGMaxPixels ||
      ScanJBIGStripes(bytes.data(), bytes.size(), h).StripeEnds < JBIGStripeEndsNeeded(h))
    std::abort();
  if (JBIGDecodedPixels(h) > (1u << 20)) return 0;
  jbg_newlen(bytes.data(), bytes.size());
  if (!JBIGMayDecode(bytes.data(), bytes.size(), h)) return 0;
  jbg_dec_state s;
  jbg_dec_init(&s);
  jbg_dec_maxsize(&s, kJBIGMaxSide, kJBIGMaxSide);
  size_t used = 0;
  const int status = jbg_dec_in(&s, bytes.data(), bytes.size(), &used);
  if ((status == JBG_EOK || status == JBG_EOK_INTR) && jbg_dec_getplanes(&s) > 1)
    jbg_dec_merge_planes(&s, 1, [](unsigned char*, size_t, void*) {}, nullptr);
  jbg_dec_free(&s);
  return 0;
}
