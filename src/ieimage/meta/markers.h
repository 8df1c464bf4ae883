#pragma once
// JPEG application and comment markers kept as read (code and raw payload, the
// payload without the marker and length bytes), so a writer can put them back.
#include <cstdint>
#include <vector>

#include "platform/stream.h"

MORVANE_EXCEPTION(EIEMarkerError, Exception);

class TIEMarkerList {
public:
  // The largest payload one JPEG segment can carry (65,535 minus the length field).
  static constexpr int64_t MaxMarkerLength = 65533;

  int32_t Count() const { return static_cast<int32_t>(FMarkers.size()); }
  // Payload address, valid until the marker is changed or deleted.
  const uint8_t* GetMarkerData(int32_t index) const { return At(index).data.data(); }
  uint8_t GetMarkerType(int32_t index) const { return At(index).code; }
  int32_t GetMarkerLength(int32_t index) const { return static_cast<int32_t>(At(index).data.size()); }
  // Index of the first marker with the code, -1 when none.
  int32_t IndexOf(uint8_t code) const;

  // Append or replace a marker with a copy of the data. A payload longer than
  // MaxMarkerLength cannot be written to a JPEG file and raises EIEMarkerError.
  void AddMarker(uint8_t code, const void* data, int64_t length);
  void SetMarker(int32_t index, uint8_t code, const void* data, int64_t length);
  void DeleteMarker(int32_t index);
  void Clear() {
    FMarkers.clear();
    JFIFHeader = true;
  }
  void Assign(const TIEMarkerList* source);

  // Stream form: version byte 0, signed 32-bit count, then per marker the code,
  // a signed 32-bit length and the payload. LoadFromStream raises EReadError on
  // a damaged stream and then leaves the list as it was.
  void SaveToStream(TStream& stream) const;
  void LoadFromStream(TStream& stream);

  // Order for writing: by code (ICC profile chunks of APP2 by chunk number),
  // markers of equal rank keeping their order; then the first EXIF APP1 marker
  // is moved to the first APP1 place.
  void Sort();

  // Whether the file the markers came from began with an APP0 (JFIF) header.
  // A camera's file has none, its EXIF block right behind the start of
  // image: a JPEG written from it leaves the header out, so that the block
  // and what its offsets point at keep their places in the file.
  bool JFIFHeader = true;

private:
  struct Marker {
    uint8_t code;
    std::vector<uint8_t> data;
  };
  const Marker& At(int32_t index) const;
  static Marker Make(uint8_t code, const void* data, int64_t length);
  std::vector<Marker> FMarkers;
};
