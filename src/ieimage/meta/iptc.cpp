/*
 * Keeps IPTC datasets in a list and converts the list to and from two byte forms: a plain stream
 * form and the IIM block that image files carry. SaveToBuffer and LoadFromBuffer mirror each other
 * and share the signature constants and the big-endian helpers. Block reading fills the list
 * through AddBufferItem, the same path an edit takes, so FChanged is raised on the way and has to
 * be lowered again at the end.
 */
#include "iptc.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "ieimage/core/iestreams.h"

const TIEIPTCInfoList::Item& TIEIPTCInfoList::At(int32_t index) const {
  if (index < 0 || index >= Count()) throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return FItems[static_cast<size_t>(index)];
}

// Tests the index itself instead of going through At, which would throw for an index outside the
// list.
std::string TIEIPTCInfoList::GetStringItem(int32_t index) const {
  return index >= 0 && index < Count() ? FItems[static_cast<size_t>(index)].data : std::string();
}

int32_t TIEIPTCInfoList::AddBufferItem(int32_t record, int32_t dataset, const void* data, int64_t length) {
  // SaveToStream stores each length as a signed 32-bit number, so a longer item would have no
  // valid stream form.
  if (length < 0 || length > INT32_MAX) throw EListError("IPTC item length out of range");
  FItems.push_back(Item{record, dataset, std::string(static_cast<const char*>(data), static_cast<size_t>(length))});
  FChanged = true;
  return Count() - 1;
}

int32_t TIEIPTCInfoList::IndexOf(int32_t record, int32_t dataset) const {
  for (int32_t i = 0; i < Count(); ++i) {
    const auto& it = FItems[static_cast<size_t>(i)];
    if (it.record == record && it.dataset == dataset) return i;
  }
  return -1;
}

void TIEIPTCInfoList::Clear() {
  FItems.clear();
  FChanged = true;
}

void TIEIPTCInfoList::Assign(const TIEIPTCInfoList* source) {
  if (!source) return;
  // Assigning the list to itself leaves the items alone but still counts as an edit.
  if (source != this) FItems = source->FItems;
  FChanged = true;
}

void TIEIPTCInfoList::SaveToStream(TStream& stream) const {
  stream.WriteValue<int32_t>(0);
  stream.WriteValue<int32_t>(Count());
  for (const auto& it : FItems) {
    stream.WriteValue<int32_t>(it.record);
    stream.WriteValue<int32_t>(it.dataset);
    stream.WriteValue<int32_t>(static_cast<int32_t>(it.data.size()));
    IEWriteStr(stream, it.data);
  }
}

void TIEIPTCInfoList::LoadFromStream(TStream& stream) {
  stream.ReadValue<int32_t>();  // version
  const auto count = stream.ReadValue<int32_t>();
  std::vector<Item> read;  // grows with what the stream really holds
  for (int32_t i = 0; i < count; ++i) {
    Item it{};
    it.record = stream.ReadValue<int32_t>();
    it.dataset = stream.ReadValue<int32_t>();
    it.data = IEReadCharsChecked(stream, stream.ReadValue<int32_t>());
    read.push_back(std::move(it));
  }
  // The items are replaced only after every read has succeeded; an exception in the loop leaves
  // both FItems and FChanged untouched.
  FItems = std::move(read);
  FChanged = true;
}

// Appends the low bytes of v, highest first: 0x0102 with bytes = 2 gives 01 02.
static void PutBE(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

static uint32_t GetBE(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

static const uint8_t kPhotoshopSignature[] = "Photoshop 3.0";  // 13 characters and a zero
static const uint8_t kIPTCResource[6] = {'8', 'B', 'I', 'M', 0x04, 0x04};

std::vector<uint8_t> TIEIPTCInfoList::SaveToBuffer(bool photoshopHeader) const {
  if (FItems.empty()) return {};
  std::vector<uint8_t> out;
  if (photoshopHeader) {
    out.assign(kPhotoshopSignature, kPhotoshopSignature + 14);
    out.insert(out.end(), kIPTCResource, kIPTCResource + 6);
    out.insert(out.end(), 6, 0);  // empty name padded to 2 bytes; size, set below
  } else {
    out = {0x1C, 0x02, 0x00, 0x00, 0x02, 0x00, 0x02};  // record version 2
  }
  const size_t datasetsStart = out.size();
  for (const auto& it : FItems) {
    // The bare form has already written its own 2:00 above, so a stored one would appear twice.
    if ((it.record == 2 && it.dataset == 0) || it.data.empty()) continue;
    out.push_back(0x1C);
    out.push_back(static_cast<uint8_t>(it.record));
    out.push_back(static_cast<uint8_t>(it.dataset));
    const auto length = static_cast<uint32_t>(it.data.size());
    // The top bit of the 2-byte length marks the extended form, so 0x7FFF is the longest plain
    // length. An item of 40,000 bytes (0x9C40) gets 80 04 00 00 9C 40 instead.
    if (length < 0x8000) {
      PutBE(out, length, 2);
    } else {  // extended length: high bit, then the count of length bytes
      out.push_back(0x80);
      out.push_back(0x04);
      PutBE(out, length, 4);
    }
    out.insert(out.end(), it.data.begin(), it.data.end());
  }
  if (photoshopHeader) {
    // The size field sits at offset 22: 14 signature bytes, 6 resource bytes and 2 for the empty
    // name. It must be taken before the padding below, which the size does not count.
    const auto resourceSize = static_cast<uint32_t>(out.size() - datasetsStart);
    for (int i = 0; i < 4; ++i) out[22 + i] = static_cast<uint8_t>(resourceSize >> (8 * (3 - i)));
  }
  if (out.size() % 2) out.push_back(0);
  return out;
}

bool TIEIPTCInfoList::LoadFromBuffer(const void* block, int64_t length) {
  Clear();
  if (length <= 0 || !block) return false;
  const auto* b = static_cast<const uint8_t*>(block);
  // Clear and AddBufferItem both set FChanged, so the exits below go through here to mark the list
  // as matching its block.
  const auto done = [this] {
    FChanged = false;
    return Count() > 0;
  };
  int64_t pos = 0, end = length;
  if (length >= 13 && std::memcmp(b, kPhotoshopSignature, 13) == 0) {
    // Find the IPTC resource, then step over its name (a counted text padded
    // to even length) and its size, which bounds the datasets.
    const uint8_t* found = std::search(b, b + length, kIPTCResource, kIPTCResource + sizeof kIPTCResource);
    // When the search finds nothing, found is b + length, so pos lands 6 past the end and the next
    // test returns with an empty list.
    pos = (found - b) + 6;
    if (pos >= end) return done();
    // The count byte belongs to the padded length: an empty name takes 1 + 1 bytes, a name of 4
    // characters 5 + 1.
    const int64_t nameBytes = 1 + b[pos];
    pos += nameBytes + (nameBytes & 1);
    if (pos + 4 > end) return done();
    const int64_t size = GetBE(b + pos, 4);
    pos += 4;
    end = std::min(end, pos + size);
  }
  while (pos < end && b[pos] != 0x1C) ++pos;
  while (pos + 1 < end && b[pos + 1] == 0x1C) ++pos;  // a run of tag markers is padding
  // Five bytes are the shortest dataset header: marker, record, dataset and a 2-byte length. A
  // byte other than the marker, such as a padding zero, ends the loop.
  while (pos + 5 <= end && b[pos] == 0x1C) {
    const uint8_t record = b[pos + 1], dataset = b[pos + 2];
    int64_t data = pos + 5, size;
    if (b[pos + 3] & 0x80) {
      // Extended length: the low 15 bits count the length bytes that follow.
      const int lengthBytes = static_cast<int>(GetBE(b + pos + 3, 2) & 0x7FFF);
      if (lengthBytes < 1 || lengthBytes > 4 || data + lengthBytes > end) break;
      size = GetBE(b + data, lengthBytes);
      data += lengthBytes;
    } else {
      size = GetBE(b + pos + 3, 2);
    }
    // Datasets already added stay in the list when a later one is cut short.
    if (size > end - data) break;
    AddBufferItem(record, dataset, b + data, size);
    pos = data + size;
  }
  return done();
}
