// Marker list stream: reading damaged streams must fail cleanly, and what reads
// must write back to the same markers and sort without trouble.
#include <cstdlib>

#include "fuzz_liststream.h"
#include "ieimage/meta/markers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TIEMarkerList list, back;
  if (!ReadWriteRead(data, size, list, back)) return 0;
  if (back.Count() != list.Count()) std::abort();
  back.Sort();
  return 0;
}
