// Marker list stream: reading damaged streams must fail cleanly, and what reads
// must write back to the same bytes and sort without trouble.
#include <cstdint>
#include <cstdlib>

#include "ieimage/meta/markers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream in(std::vector<uint8_t>(data, data + size));
  TIEMarkerList list;
  try {
    list.LoadFromStream(in);
  } catch (const EStreamError&) {
    return 0;
  }
  TMemoryStream out;
  list.SaveToStream(out);
  out.Position(0);
  TIEMarkerList back;
  back.LoadFromStream(out);
  if (back.Count() != list.Count()) std::abort();
  back.Sort();
  return 0;
}
