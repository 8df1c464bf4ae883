// The parameter record stream (also the "Save for web" preset files): a
// damaged stream must fail cleanly; whatever reads must write and read back
// to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ieimage/io/ioparams.h"
#include "platform/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TIOParamsVals record;
  TMemoryStream in(std::vector<uint8_t>(data, data + size));
  try {
    record.LoadFromStream(in);
  } catch (const EStreamError&) {
    return 0;
  }
  TMemoryStream out;
  record.SaveToStream(out);
  out.Position(0);
  TIOParamsVals back;
  back.LoadFromStream(out);
  TMemoryStream again;
  back.SaveToStream(again);
  if (again.Bytes() != out.Bytes()) std::abort();
  return 0;
}
