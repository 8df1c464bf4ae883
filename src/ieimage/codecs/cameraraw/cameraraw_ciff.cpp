// Canon CIFF (CRW) files: a header ("II" or "MM", header length, "HEAPCCDR")
// and a tree of heaps. A heap ends with the offset of its record table; each
// 10-byte record gives a type, a length and an offset in the heap (types with
// bit 0x4000 keep 8 bytes of data in the record itself).
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ieimage/codecs/cameraraw/cameraraw.h"
#include "ieimage/codecs/jpeg/jpeg.h"
#include "ieimage/core/iestreams.h"

namespace {

constexpr int kMaxDepth = 8;
constexpr int kMaxRecords = 256;
// Records read in the whole file: heaps that all point at the same sub-heap
// would otherwise be walked 256 to the power of the depth times.
constexpr int kMaxRecordsInFile = 4096;

struct TCIFFReader {
  TStream& Stream;
  TIOParamsVals& Params;
  bool Little = true;
  int64_t Size = 0;
  struct TJpeg {
    int64_t Offset;
    uint32_t Length;
  };
  std::vector<TJpeg> Jpegs;
  std::vector<uint16_t> MakerArrays[2];  // tag 1 (record 0x102D), tag 4 (record 0x102A)
  int RecordsLeft = kMaxRecordsInFile;

  uint32_t Get(const uint8_t* p, int bytes) const {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint32_t(p[Little ? i : bytes - 1 - i]) << (8 * (Little ? i : bytes - 1 - i));
    return v;
  }
  bool ReadAt(int64_t at, void* buffer, int64_t count) {
    Stream.Position(at);
    return Stream.Read(buffer, count) == count;
  }
  std::string Text(int64_t at, uint32_t length) {
    std::string s(std::min<uint32_t>(length, 4096), '\0');
    if (!ReadAt(at, s.data(), int64_t(s.size()))) return {};
    return s.substr(0, s.find('\0'));
  }

  // The heap occupying [start, end) of the stream.
  void ParseHeap(int64_t start, int64_t end, int depth) {
    uint8_t b[10];
    if (depth > kMaxDepth || end - start < 6 || !ReadAt(end - 4, b, 4)) return;
    const int64_t table = start + Get(b, 4);
    if (table < start || table > end - 6 || !ReadAt(table, b, 2)) return;
    const int count = std::min<int>(int(Get(b, 2)), kMaxRecords);
    for (int i = 0; i < count && RecordsLeft > 0; ++i, --RecordsLeft) {
      const int64_t record = table + 2 + 10 * int64_t(i);
      if (record + 10 > end - 4 || !ReadAt(record, b, 10)) return;
      const uint16_t type = uint16_t(Get(b, 2));
      if (type & 0x4000) continue;  // 8 bytes of data in the record: nothing taken from them
      const uint32_t length = Get(b + 2, 4);
      const int64_t at = start + Get(b + 6, 4);
      if (at >= Size) return;  // the data lies beyond the file: the heap ends here
      if (at < start || at > end || length > uint64_t(end - at)) continue;  // not inside this heap
      Take(type & 0x3FFF, at, length, start, end, depth);
    }
  }

  void Take(uint16_t kind, int64_t at, uint32_t length, int64_t heapStart, int64_t heapEnd, int depth) {
    switch (kind) {
      case 0x0805: Params.EXIF_IMAGEDESCRIPTION = Text(at, length); break;
      case 0x080A: {
        const std::string make = Text(at, length);
        Params.EXIF_MAKE = make;
        if (make.size() + 1 < length) Params.EXIF_MODEL = Text(at + int64_t(make.size()) + 1, length - uint32_t(make.size()) - 1);
        break;
      }
      case 0x080B: Params.EXIF_SOFTWARE = Text(at, length); break;
      case 0x1810: {
        uint8_t b[8];
        if (length >= 8 && ReadAt(at, b, 8)) {
          Params.SetEXIF_ExifImageWidth(int32_t(Get(b, 4)));
          Params.SetEXIF_ExifImageHeight(int32_t(Get(b + 4, 4)));
        }
        break;
      }
      case 0x2007:
      case 0x2008: Jpegs.push_back({at, length}); break;
      case 0x102A:
      case 0x102D: {
        std::vector<uint8_t> raw(std::min<uint32_t>(length, 65000) & ~1u);
        if (!ReadAt(at, raw.data(), int64_t(raw.size()))) break;
        std::vector<uint16_t>& a = MakerArrays[kind == 0x102D ? 0 : 1];
        a.resize(raw.size() / 2);
        for (size_t k = 0; k < a.size(); ++k) a[k] = uint16_t(Get(raw.data() + 2 * k, 2));
        break;
      }
      case 0x2800:
      case 0x2807:
      case 0x3000:
      case 0x3002:
      case 0x3003:
      case 0x3004:
      case 0x300A:
      case 0x300B:
        // Sub-heaps lie strictly inside their parent and are smaller.
        if (at + length <= heapEnd && int64_t(length) < heapEnd - heapStart) ParseHeap(at, at + length, depth + 1);
        break;
      default: break;  // other texts (bits 0x3800 = 0x0800) and data are not kept
    }
  }

  // Reads the JPEG of a record: its size into params and, unless sizeOnly,
  // its pixels into bitmap; false when it does not decode.
  bool ReadJpeg(const TJpeg& j, TIEBitmap& bitmap, TIOParamsVals& params, bool sizeOnly) {
    std::vector<uint8_t> data(j.Length);
    if (!ReadAt(j.Offset, data.data(), int64_t(data.size()))) return false;
    TIEMemStream jpeg(data.data(), int64_t(data.size()));
    bool aborted = false;
    TIEProgressRecord progress;
    progress.AbortFlag = &aborted;
    try {
      ReadJPEGStream(jpeg, nullptr, bitmap, params, progress, sizeOnly, false, false, false, true, false, -1, false);
    } catch (const Exception&) {
      return false;
    }
    return !aborted && params.WIDTH > 0 && params.HEIGHT > 0;
  }

  // The smallest embedded JPEG (smaller in both width and height than the
  // one kept so far) into EXIF_THUMBNAIL.
  void LoadPreview() {
    const TJpeg* kept = nullptr;
    int keptWidth = 0, keptHeight = 0;
    for (const TJpeg& j : Jpegs) {
      TIOParamsVals size;
      TIEBitmap none;
      if (!ReadJpeg(j, none, size, true)) continue;
      if (!kept || (size.WIDTH < keptWidth && size.HEIGHT < keptHeight)) {
        kept = &j;
        keptWidth = size.WIDTH;
        keptHeight = size.HEIGHT;
      }
    }
    if (!kept) return;
    TIOParamsVals jpegParams;
    if (!ReadJpeg(*kept, *Params.EXIF_THUMBNAIL, jpegParams, false)) Params.EXIF_THUMBNAIL->FreeImage(true);
  }

  // The two arrays as a little-endian directory: count, entries (tag, type
  // SHORT, count, offset of the data behind the entries), data.
  void WriteMakerNote() {
    TIETagsHandler& note = Params.EXIF_MAKERNOTE;
    note.Clear();
    const uint16_t tags[2] = {1, 4};
    int entries = 0;
    for (const auto& a : MakerArrays) entries += a.empty() ? 0 : 1;
    if (!entries) return;
    TMemoryStream& dir = note.DirectoryStream();
    auto put = [&](uint32_t v, int bytes) {
      for (int i = 0; i < bytes; ++i) {
        const uint8_t c = uint8_t(v >> (8 * i));
        dir.Write(&c, 1);
      }
    };
    put(uint32_t(entries), 2);
    uint32_t data = 2 + 12 * uint32_t(entries);
    for (int k = 0; k < 2; ++k) {
      if (MakerArrays[k].empty()) continue;
      put(tags[k], 2);
      put(3, 2);
      put(uint32_t(MakerArrays[k].size()), 4);
      put(data, 4);
      data += uint32_t(MakerArrays[k].size() * 2);
    }
    for (const auto& a : MakerArrays)
      for (uint16_t v : a) put(v, 2);
    note.ParseEntries();
  }
};

}  // namespace

bool ReadRAWEmbeddedJPEG(TStream& stream, TIOParamsVals& params) {
  const int64_t base = stream.Position();
  TIEBufferedReadStream s(stream, true, 8192);
  uint8_t head[14];
  if (s.Read(head, 14) != 14) return false;
  const bool little = head[0] == 'I' && head[1] == 'I', big = head[0] == 'M' && head[1] == 'M';
  if ((!little && !big) || std::memcmp(head + 6, "HEAPCCDR", 8) != 0) {
    stream.Position(base);
    return false;
  }
  TCIFFReader reader{s, params, little, s.Size(), {}, {}};
  const uint32_t root = reader.Get(head + 2, 4);
  if (root >= 14 && root < reader.Size) reader.ParseHeap(root, reader.Size, 0);
  if (!params.EXIF_THUMBNAIL) params.EXIF_THUMBNAIL = std::make_unique<TIEBitmap>();
  params.EXIF_THUMBNAIL->FreeImage(true);
  reader.LoadPreview();
  reader.WriteMakerNote();
  stream.Position(base);
  return false;
}
