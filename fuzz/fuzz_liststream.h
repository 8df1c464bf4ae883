#pragma once
// Shared step of the metadata list fuzz targets: read a list from the bytes,
// write it, read it back.
#include <cstdint>
#include <vector>

#include "platform/stream.h"

// False when the bytes are no valid stream of the list (a clean failure);
// otherwise back holds what list wrote. The second read must not fail.
template <class List>
bool ReadWriteRead(const uint8_t* data, size_t size, List& list, List& back) {
  TMemoryStream in(std::vector<uint8_t>(data, data + size));
  try {
    list.LoadFromStream(in);
  } catch (const EStreamError&) {
    return false;
  }
  TMemoryStream out;
  list.SaveToStream(out);
  out.Position(0);
  back.LoadFromStream(out);
  return true;
}
