// DICOM tag list stream: damaged streams fail cleanly; what reads round-trips.
#include <cstdlib>

#include "fuzz_liststream.h"
#include "ieimage/meta/dicomtags.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TIEDICOMTags tags, back;
  if (!ReadWriteRead(data, size, tags, back)) return 0;
  if (back.Count() != tags.Count()) std::abort();
  for (int i = 0; i < tags.Count(); ++i)
    if (back.GetTag(i).Data != tags.GetTag(i).Data) std::abort();
  return 0;
}
