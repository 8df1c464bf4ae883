// The I/O object's JPEG members: typed loaders and savers, and the metadata
// the savers put into the markers.
#include <algorithm>
#include <cstring>
#include <vector>

#include "ieimage/codecs/jpeg/jpeg.h"
#include "ieimage/codecs/jpeg/jpegmarkers.h"
#include "ieimage/core/iestreams.h"
#include "ieimage/io/iedetect.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/io/iesetupio.h"
#include "ieimage/meta/exif.h"
#include "ieimage/meta/ieicc.h"

namespace {

constexpr int32_t kJPEGType = 3;
constexpr uint8_t kAPP1 = 0xE1;
constexpr uint8_t kAPP13 = 0xED;

void ReadJPEG(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress) {
  ReadJPEGStream(stream, nullptr, bitmap, params, progress, false, false, true, false, true, true, -1,
                 params.ISNATIVEPIXELFORMAT);
}

void PutBE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Deletes the first APP1 marker whose payload passes the test.
template <class Test> void DeleteFirstAPP1(TIEMarkerList& markers, Test test) {
  for (int32_t i = 0; i < markers.Count(); ++i) {
    if (markers.GetMarkerType(i) == kAPP1 && test(markers.GetMarkerData(i), markers.GetMarkerLength(i))) {
      markers.DeleteMarker(i);
      return;
    }
  }
}

constexpr uint8_t kAPP2 = 0xE2;
// Most profile bytes one APP2 chunk holds beside its 14-byte heading.
constexpr int64_t kICCChunkBytes = 65519;

bool StartsWith(TIEMarkerList& markers, int32_t i, const char* text, size_t length) {
  return markers.GetMarkerLength(i) >= static_cast<int64_t>(length) &&
         std::memcmp(markers.GetMarkerData(i), text, length) == 0;
}

// A multi-picture index points at pictures behind the first one: the file
// written holds one picture, so the index goes.
void DropMultiPictureIndex(TIEMarkerList& markers) {
  for (int32_t i = markers.Count() - 1; i >= 0; --i)
    if (markers.GetMarkerType(i) == kAPP2 && StartsWith(markers, i, "MPF\0", 4)) markers.DeleteMarker(i);
}

// The record's colour profile (one read from a file of another kind, not
// applied to the pixels) as ICC_PROFILE chunks, when no marker carries one.
void AddProfileMarkers(TIOParamsVals& p) {
  TIEMarkerList& markers = p.JPEG_MARKERS;
  if (!p.ICC_INPUT || p.ICC_INPUT->GetRawLength() <= 0 || p.ICC_INPUT->GetApplied()) return;
  for (int32_t i = 0; i < markers.Count(); ++i)
    if (markers.GetMarkerType(i) == kAPP2 && StartsWith(markers, i, "ICC_PROFILE\0", 12)) return;
  const int64_t length = p.ICC_INPUT->GetRawLength();
  const int64_t chunks = (length + kICCChunkBytes - 1) / kICCChunkBytes;
  if (chunks > 255) return;
  for (int64_t k = 0; k < chunks; ++k) {
    const int64_t from = k * kICCChunkBytes, n = std::min(kICCChunkBytes, length - from);
    std::vector<uint8_t> chunk(14 + static_cast<size_t>(n));
    std::memcpy(chunk.data(), "ICC_PROFILE\0", 12);
    chunk[12] = static_cast<uint8_t>(k + 1);
    chunk[13] = static_cast<uint8_t>(chunks);
    std::memcpy(chunk.data() + 14, p.ICC_INPUT->GetRaw() + from, static_cast<size_t>(n));
    markers.AddMarker(kAPP2, chunk.data(), static_cast<int64_t>(chunk.size()));
  }
}

// The savers' metadata steps: the resolution resource, then the IPTC block,
// rebuilt when the list changed (or is new to a file without markers), then
// the EXIF block, the XMP packet and the colour profile.
void PrepareJPEGMarkers(TIEImageIO& io) {
  io.UpdateAPP13Resolution();
  TIEMarkerList& markers = io.Params.JPEG_MARKERS;
  DropMultiPictureIndex(markers);
  TIEIPTCInfoList& iptc = io.Params.IPTC_RECORDS;
  if (iptc.Changed() || (iptc.Count() > 0 && markers.Count() == 0)) {
    const std::vector<uint8_t> block = iptc.SaveToBuffer(true);
    const int32_t index = markers.IndexOf(kAPP13);
    if (!block.empty()) {
      if (index >= 0) markers.SetMarker(index, kAPP13, block.data(), static_cast<int64_t>(block.size()));
      else markers.AddMarker(kAPP13, block.data(), static_cast<int64_t>(block.size()));
    } else if (index >= 0) {
      markers.DeleteMarker(index);
    }
  }
  // EXIF: the record's group replaces the file's block (a block the TIFF
  // writer could not build, or too large for one segment, leaves the old one).
  if (io.Params.EXIF_HASEXIF) {
    const std::vector<uint8_t> block = IEBuildEXIFBlock(io.Params, true);
    if (!block.empty() && block.size() + 2 <= 0xFFFF) {
      DeleteFirstAPP1(markers, [](const uint8_t* d, int64_t n) { return IEIsEXIFMarker(d, n); });
      markers.AddMarker(kAPP1, block.data(), static_cast<int64_t>(block.size()));
    }
  }
  // XMP: the packet of XMP_INFO, or none when it is empty.
  DeleteFirstAPP1(markers, [](const uint8_t* d, int64_t n) { return IEGetXMPPacket(d, n) != nullptr; });
  if (!io.Params.XMP_INFO.empty()) {
    const std::vector<uint8_t> xmp = IEBuildXMPMarker(io.Params);
    markers.AddMarker(kAPP1, xmp.data(), static_cast<int64_t>(xmp.size()));
  }
  AddProfileMarkers(io.Params);
}

}  // namespace

void TIEImageIO::LoadFromFileJPEG(const std::string& fileName) {
  LoadFileFrame(fileName, kJPEGType, [this](TStream& stream, TIEProgressRecord& progress, std::unique_ptr<TIEMask>&) {
    TIEBufferedReadStream buffered(stream, IERelativeStreamPositions, 8192);
    ReadJPEG(buffered, *FWorkingBitmap, Params, progress);
  });
}

void TIEImageIO::LoadFromStreamJPEG(TStream& stream) {
  LoadStreamFrame(stream, kJPEGType, [this](TStream& s, TIEProgressRecord& progress, std::unique_ptr<TIEMask>&) {
    const int64_t start = s.Position();
    std::string magic;
    int32_t length = 0;
    const bool header = IEReadStreamHeader(s, magic, length) && magic == "JFIF";
    if (!header) s.Position(start);
    ReadJPEG(s, *FWorkingBitmap, Params, progress);
    if (header && length >= 0) s.Position(start + kIEStreamHeaderSize + length);
  });
}

void TIEImageIO::SaveToFileJPEG(const std::string& fileName) {
  SaveFileFrame(fileName, kJPEGType, true, [this](TStream& stream, TIEProgressRecord& progress) {
    PrepareJPEGMarkers(*this);
    WriteJPEGStream(stream, *FWorkingBitmap, Params, progress, JPEGScanAhead);
  });
}

void TIEImageIO::SaveToStreamJPEG(TStream& stream) {
  SaveStreamFrame(stream, true, [this](TStream& s, TIEProgressRecord& progress) {
    PrepareJPEGMarkers(*this);
    const int64_t start = StreamHeaders ? IEBeginStreamHeader(s) : -1;
    WriteJPEGStream(s, *FWorkingBitmap, Params, progress, JPEGScanAhead);
    if (start >= 0) IEEndStreamHeader(s, start, "JFIF");
  });
}

bool TIEImageIO::InjectJpegEXIF(const std::string& fileName) {
  if (Reentered()) return false;
  Aborting = false;
  TIEProgressRecord progress = MakeProgress(true);
  bool done = false;
  try {
    const std::vector<uint8_t> bytes = ReadFileBytes(fileName);
    TIEMemStream source(bytes.data(), static_cast<int64_t>(bytes.size()));
    TMemoryStream result;
    done = InjectJPEGEXIFStream(source, result, Params, progress) && !Aborting;
    if (done) WriteFileBytesAtomic(fileName, result.Memory(), static_cast<size_t>(result.Size()));
  } catch (...) {
    Aborting = true;
    DoFinishWork();
    throw;
  }
  if (!done) Aborting = true;
  DoFinishWork();
  return done;
}

bool TIEImageIO::InjectJpegEXIFStream(TStream& source, TStream& destination) {
  if (Reentered()) return false;
  Aborting = false;
  TIEProgressRecord progress = MakeProgress(false);
  const bool done = InjectJPEGEXIFStream(source, destination, Params, progress);
  if (!done) Aborting = true;
  return done;
}

void TIEImageIO::UpdateAPP13Resolution() {
  TIEMarkerList& markers = Params.JPEG_MARKERS;
  const int32_t index = markers.IndexOf(kAPP13);
  if (index < 0) return;
  const uint8_t* data = markers.GetMarkerData(index);
  std::vector<uint8_t> payload(data, data + markers.GetMarkerLength(index));
  static constexpr uint8_t kResource[6] = {'8', 'B', 'I', 'M', 0x03, 0xED};
  const auto found = std::search(payload.begin(), payload.end(), std::begin(kResource), std::end(kResource));
  if (found == payload.end()) return;
  // Behind the resource number: a Pascal name padded to an even size, the
  // 32-bit data size, the data.
  size_t pos = static_cast<size_t>(found - payload.begin()) + sizeof kResource;
  if (pos >= payload.size()) return;
  pos += (static_cast<size_t>(payload[pos]) + 2) & ~size_t{1};
  if (pos + 4 > payload.size()) return;
  const uint32_t size = static_cast<uint32_t>(payload[pos]) << 24 | payload[pos + 1] << 16 | payload[pos + 2] << 8 |
                        payload[pos + 3];
  pos += 4;
  if (size < 16 || pos + 16 > payload.size()) return;
  static constexpr uint8_t kUnits[4] = {0, 1, 0, 1};  // pixels per inch, sizes in inches
  uint8_t* field = payload.data() + pos;
  PutBE32(field, static_cast<uint32_t>(std::clamp(Params.DPIX, 0, 65535)) << 16);
  std::memcpy(field + 4, kUnits, 4);
  PutBE32(field + 8, static_cast<uint32_t>(std::clamp(Params.DPIY, 0, 65535)) << 16);
  std::memcpy(field + 12, kUnits, 4);
  markers.SetMarker(index, kAPP13, payload.data(), static_cast<int64_t>(payload.size()));
}
