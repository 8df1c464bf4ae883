/*
 * Keeps JPEG markers in a list, copies them in and out of a stream and puts them in writing order.
 * Added and replaced markers pass through Make, which enforces the payload limit; LoadFromStream
 * applies the same limit itself. Sort relies on the payloads as well as the codes, since ICC
 * profile chunks and EXIF blocks are recognised by their contents.
 */
#include "markers.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "ieimage/core/iestreams.h"
#include "ieimage/meta/exif.h"

const TIEMarkerList::Marker& TIEMarkerList::At(int32_t index) const {
  if (index < 0 || index >= Count()) throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return FMarkers[static_cast<size_t>(index)];
}

// Checks the length before touching the data, so a refused payload changes nothing in the list.
TIEMarkerList::Marker TIEMarkerList::Make(uint8_t code, const void* data, int64_t length) {
  if (length < 0 || length > MaxMarkerLength)
    throw EIEMarkerError("JPEG marker payload of " + std::to_string(length) + " bytes is too long");
  const auto* p = static_cast<const uint8_t*>(data);
  return Marker{code, std::vector<uint8_t>(p, p + length)};
}

int32_t TIEMarkerList::IndexOf(uint8_t code) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (FMarkers[static_cast<size_t>(i)].code == code) return i;
  return -1;
}

void TIEMarkerList::AddMarker(uint8_t code, const void* data, int64_t length) {
  FMarkers.push_back(Make(code, data, length));
}

void TIEMarkerList::SetMarker(int32_t index, uint8_t code, const void* data, int64_t length) {
  // Called only for its range check, which throws before the unchecked access below.
  At(index);
  // The new marker is built completely before the old one is replaced, so the old one survives
  // when Make throws.
  FMarkers[static_cast<size_t>(index)] = Make(code, data, length);
}

void TIEMarkerList::DeleteMarker(int32_t index) {
  At(index);
  FMarkers.erase(FMarkers.begin() + index);
}

void TIEMarkerList::Assign(const TIEMarkerList* source) {
  if (!source || source == this) return;
  FMarkers = source->FMarkers;
  JFIFHeader = source->JFIFHeader;
}

void TIEMarkerList::SaveToStream(TStream& stream) const {
  stream.WriteValue<uint8_t>(0);
  stream.WriteValue<int32_t>(Count());
  for (const auto& m : FMarkers) {
    stream.WriteValue<uint8_t>(m.code);
    stream.WriteValue<int32_t>(static_cast<int32_t>(m.data.size()));
    stream.WriteBuffer(m.data.data(), static_cast<int64_t>(m.data.size()));
  }
}

void TIEMarkerList::LoadFromStream(TStream& stream) {
  stream.ReadValue<uint8_t>();  // version
  const auto count = stream.ReadValue<int32_t>();
  std::vector<Marker> read;  // grows with what the stream really holds
  for (int32_t i = 0; i < count; ++i) {
    const auto code = stream.ReadValue<uint8_t>();
    const auto length = stream.ReadValue<int32_t>();
    // A bad length here means a damaged stream, so it raises the read error rather than
    // EIEMarkerError, and does so before any payload bytes are read.
    if (length < 0 || length > MaxMarkerLength) throw EReadError("Stream read error");
    read.push_back(Marker{code, IEReadBytesChecked(stream, length)});
  }
  FMarkers = std::move(read);
}

// Chunk number of an APP2 ICC profile chunk ("ICC_PROFILE", 0, number, total), or -1.
static int ICCChunk(const std::vector<uint8_t>& d) {
  // The 14 bytes are the 12-byte name with its zero, the chunk number at 12 and the total at 13.
  if (d.size() < 14 || std::memcmp(d.data(), "ICC_PROFILE\0", 12) != 0) return -1;
  return d[12];
}

void TIEMarkerList::Sort() {
  // A stable sort: markers of equal rank (several COM, APP13 or XMP markers) keep their order.
  std::stable_sort(FMarkers.begin(), FMarkers.end(), [](const Marker& a, const Marker& b) {
    if (a.code != b.code) return a.code < b.code;
    // Only APP2 (0xE2) markers are compared further; for other codes, equal means neither goes
    // first.
    if (a.code != 0xE2) return false;
    // APP2 markers without a profile chunk yield -1 and so come before the chunks: chunk 2,
    // another APP2, chunk 1 becomes the other, 1, 2.
    return ICCChunk(a.data) < ICCChunk(b.data);
  });
  const auto firstAPP1 = std::find_if(FMarkers.begin(), FMarkers.end(), [](const Marker& m) { return m.code == 0xE1; });
  if (firstAPP1 == FMarkers.end()) return;
  for (auto it = firstAPP1 + 1; it != FMarkers.end(); ++it)
    if (it->code == 0xE1 && IEIsEXIFMarker(it->data.data(), static_cast<int64_t>(it->data.size())))
      std::iter_swap(firstAPP1, it);
}
