// DICOM tag list stream: damaged streams fail cleanly; what reads round-trips.
#include <cstdint>
#include <cstdlib>

#include "ieimage/meta/dicomtags.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream in(std::vector<uint8_t>(data, data + size));
  TIEDICOMTags tags;
  try {
    tags.LoadFromStream(in);
  } catch (const EStreamError&) {
    return 0;
  }
  TMemoryStream out;
  tags.SaveToStream(out);
  out.Position(0);
  TIEDICOMTags back;
  back.LoadFromStream(out);
  if (back.Count() != tags.Count()) std::abort();
  for (int i = 0; i < tags.Count(); ++i)
    if (back.GetTag(i).Data != tags.GetTag(i).Data) std::abort();
  return 0;
}
