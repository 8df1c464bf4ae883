#pragma once
// IPTC datasets as (record number, dataset number, raw bytes), read from and
// written to IIM blocks, bare (TIFF tag 33723, PSD resource 1028) or wrapped in
// a Photoshop image resource (JPEG APP13).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/stream.h"

class TIEIPTCInfoList {
public:
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  int32_t GetRecordNumber(int32_t index) const { return At(index).record; }
  int32_t GetDataSet(int32_t index) const { return At(index).dataset; }
  // The item's bytes (zero bytes kept); empty for an index outside the list.
  std::string GetStringItem(int32_t index) const;
  // Appends a copy of the data; returns its index.
  int32_t AddBufferItem(int32_t record, int32_t dataset, const void* data, int64_t length);
  int32_t IndexOf(int32_t record, int32_t dataset) const;
  void Clear();
  void Assign(const TIEIPTCInfoList* source);

  // True when the list may no longer match the block it was read from: set by
  // every edit, cleared by LoadFromBuffer.
  bool Changed() const { return FChanged; }
  void Changed(bool changed) { FChanged = changed; }

  // Stream form: version 0, count, then record, dataset, length and the bytes
  // (all signed 32-bit). LoadFromStream raises EReadError on a damaged stream
  // and then leaves the list as it was.
  void SaveToStream(TStream& stream) const;
  void LoadFromStream(TStream& stream);

  // Builds an IPTC block, with the Photoshop "8BIM" 0x0404 resource header
  // (for APP13) or with the record-version dataset 2:00 (bare). Datasets 2:00
  // and empty items are not written. Empty when the list is empty.
  std::vector<uint8_t> SaveToBuffer(bool photoshopHeader) const;
  // Reads either kind of block; true when at least one dataset was read. A
  // dataset that does not fit the block ends the reading.
  bool LoadFromBuffer(const void* block, int64_t length);

private:
  struct Item {
    int32_t record;
    int32_t dataset;
    std::string data;
  };
  const Item& At(int32_t index) const;
  std::vector<Item> FItems;
  bool FChanged = false;
};
