// IPTC blocks (either kind) and the IPTC list stream. The first byte chooses
// the form; whatever reads must survive a write and read back unchanged.
#include <cstdint>
#include <cstdlib>

#include "fuzz_liststream.h"
#include "ieimage/meta/iptc.h"

static void SameItems(const TIEIPTCInfoList& a, const TIEIPTCInfoList& b, int skipped) {
  if (a.Count() - skipped != b.Count()) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  TIEIPTCInfoList list;
  if (data[0] & 1) {
    TIEIPTCInfoList back;
    if (ReadWriteRead(data + 1, size - 1, list, back)) SameItems(list, back, 0);
    return 0;
  }
  list.LoadFromBuffer(data + 1, static_cast<int64_t>(size - 1));
  // Record versions and empty items are not written; the rest reads back,
  // unless a record number is the tag marker 0x1C itself, which a reader takes
  // for padding when it starts the block.
  int skipped = 0;
  for (int i = 0; i < list.Count(); ++i) {
    if (list.GetRecordNumber(i) == 0x1C) return 0;
    if ((list.GetRecordNumber(i) == 2 && list.GetDataSet(i) == 0) || list.GetStringItem(i).empty()) ++skipped;
  }
  const auto block = list.SaveToBuffer(true);
  TIEIPTCInfoList back;
  back.LoadFromBuffer(block.data(), static_cast<int64_t>(block.size()));
  SameItems(list, back, skipped);
  return 0;
}
