// FlashPIX reader and writer.
#include "ieimage/codecs/fpx/fpx.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_set>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/codecs/codeccommon.h"
#include "ieimage/codecs/fpx/compoundfile.h"
#include "ieimage/codecs/jpeg/jpeg.h"
#include "ieimage/core/iesetup.h"
#include "ieimage/core/iestreams.h"
#include "ieimage/io/ioparams.h"

namespace {

constexpr const char* kImageViewClass = "56616700-C154-11CE-8553-00AA00A1F95B";
constexpr const char* kImageContentsFormat = "56616400-C154-11CE-8553-00AA00A1F95B";
constexpr const char* kStore = "Data Object Store 000001";
constexpr const char* kContents = "\x05" "Image Contents";
constexpr int kTile = 64;
// The bytes before a subimage header's and data's own (byte order, version,
// system, class), which the offsets inside them leave out.
constexpr size_t kStreamPrefix = 28;
constexpr size_t kSubimageHeaderSize = 36, kTileEntry = 16;
// Property identifiers of the image contents; a resolution's add its number
// shifted by 16.
constexpr uint32_t kResolutions = 0x01000000, kFullWidth = 0x01000002, kFullHeight = 0x01000003;
constexpr uint32_t kSubWidth = 0x02000000, kSubHeight = 0x02000001, kSubColor = 0x02000002,
                   kSubFormat = 0x02000003;
// The JPEG tables a tile's subtype names by their index (shifted by 16).
constexpr uint32_t kJPEGTables = 0x03000001;
constexpr uint16_t kUI4 = 19, kBlob = 65, kVector = 0x1000, kUI1 = 17;
// Channel colours: monochrome, and red, green, blue of the standard RGB space.
constexpr uint32_t kMono = 0x00010000, kRed = 0x00030000, kUncalibrated = 0x80000000;
// What the reader takes of the small streams at most.
constexpr uint64_t kMaxSmallStream = 1 << 20;

std::string ResolutionName(int r) {
  char name[32];
  std::snprintf(name, sizeof name, "Resolution %04d", r);
  return name;
}

// ---- property sets

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  const size_t at = out.size();
  out.resize(at + 4);
  IEPutLE32(&out[at], v);
}

// A property set stream of one section.
class TPropertyWriter {
public:
  void UI4(uint32_t id, uint32_t value) {
    std::vector<uint8_t> v;
    PutU32(v, kUI4);
    PutU32(v, value);
    FValues.emplace_back(id, std::move(v));
  }
  void Blob(uint32_t id, const std::vector<uint32_t>& words) {
    std::vector<uint8_t> v;
    PutU32(v, kBlob);
    PutU32(v, uint32_t(words.size() * 4));
    for (const uint32_t w : words) PutU32(v, w);
    FValues.emplace_back(id, std::move(v));
  }
  void UI4Vector(uint32_t id, const std::vector<uint32_t>& words) {
    std::vector<uint8_t> v;
    PutU32(v, kUI4 | kVector);
    PutU32(v, uint32_t(words.size()));
    for (const uint32_t w : words) PutU32(v, w);
    FValues.emplace_back(id, std::move(v));
  }
  std::vector<uint8_t> Bytes(const TCompoundClassId& format) const {
    std::vector<uint8_t> out(48, 0);
    IEPutLE16(&out[0], 0xFFFE);
    IEPutLE32(&out[4], 0x00020005);  // the system that wrote it
    IEPutLE32(&out[24], 1);
    std::memcpy(&out[28], format.data(), 16);
    IEPutLE32(&out[44], 48);
    std::vector<uint8_t> section(8 + 8 * FValues.size(), 0);
    for (size_t i = 0; i < FValues.size(); ++i) {
      IEPutLE32(&section[8 + 8 * i], FValues[i].first);
      IEPutLE32(&section[12 + 8 * i], uint32_t(section.size()));
      section.insert(section.end(), FValues[i].second.begin(), FValues[i].second.end());
    }
    IEPutLE32(&section[0], uint32_t(section.size()));
    IEPutLE32(&section[4], uint32_t(FValues.size()));
    out.insert(out.end(), section.begin(), section.end());
    return out;
  }

private:
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> FValues;
};

// The first section of a property set stream: each property's type and the
// bytes of its value.
struct TProperty {
  uint32_t Type = 0;
  std::vector<uint8_t> Value;  // a number's 4 bytes, a blob's or vector's contents
};

bool ReadProperties(const std::vector<uint8_t>& s, std::map<uint32_t, TProperty>& props) {
  if (s.size() < 48 || IEGetLE16(&s[0]) != 0xFFFE || IEGetLE32(&s[24]) < 1) return false;
  const uint64_t at = IEGetLE32(&s[44]);
  if (at + 8 > s.size()) return false;
  const uint64_t size = std::min<uint64_t>(IEGetLE32(&s[at]), s.size() - at);
  const uint8_t* section = &s[at];
  const uint64_t count = IEGetLE32(section + 4);
  if (size < 8 || count > (size - 8) / 8) return false;
  for (uint64_t i = 0; i < count; ++i) {
    const uint32_t id = IEGetLE32(section + 8 + 8 * i);
    const uint64_t offset = IEGetLE32(section + 12 + 8 * i);
    if (offset + 8 > size) continue;
    TProperty p;
    p.Type = IEGetLE32(section + offset);
    const uint8_t* v = section + offset + 4;
    uint64_t bytes = 4;
    uint64_t from = 0;
    if (p.Type == kBlob) {
      bytes = IEGetLE32(v);
      from = 4;
    } else if (p.Type & kVector) {
      bytes = uint64_t(IEGetLE32(v)) * 4;
      from = 4;
    }
    if (offset + 4 + from + bytes > size) continue;
    p.Value.assign(v + from, v + from + bytes);
    props[id] = std::move(p);
  }
  return true;
}

uint32_t PropertyWord(const TProperty* p, size_t index, uint32_t absent) {
  return p && p->Value.size() >= 4 * (index + 1) ? IEGetLE32(&p->Value[4 * index]) : absent;
}

const TProperty* FindProperty(const std::map<uint32_t, TProperty>& props, uint32_t id) {
  const auto it = props.find(id);
  return it == props.end() ? nullptr : &it->second;
}

// The resolutions of a picture: the larger side halved, rounded up, until it
// fits a tile.
int LevelCount(int width, int height) {
  int levels = 1;
  for (int side = std::max(width, height); side > kTile; side = (side + 1) / 2) ++levels;
  return levels;
}

// ---- writing

// One level's pixels, channels bytes a pixel, rows from the top.
struct TLevel {
  int Width, Height;
  std::vector<uint8_t> Pixels;
};

// The next level: each pixel the mean of the 2 x 2 block above it (an odd
// last row or column taken twice).
TLevel Halve(const TLevel& a, int channels) {
  TLevel b{(a.Width + 1) / 2, (a.Height + 1) / 2, {}};
  b.Pixels.resize(size_t(b.Width) * b.Height * channels);
  const size_t row = size_t(a.Width) * channels;
  for (int y = 0; y < b.Height; ++y) {
    const uint8_t* r0 = &a.Pixels[size_t(2 * y) * row];
    const uint8_t* r1 = &a.Pixels[size_t(std::min(2 * y + 1, a.Height - 1)) * row];
    uint8_t* out = &b.Pixels[size_t(y) * b.Width * channels];
    for (int x = 0; x < b.Width; ++x) {
      const size_t x0 = size_t(2 * x) * channels, x1 = size_t(std::min(2 * x + 1, a.Width - 1)) * channels;
      for (int c = 0; c < channels; ++c)
        *out++ = uint8_t((r0[x0 + c] + r0[x1 + c] + r1[x0 + c] + r1[x1 + c] + 2) / 4);
    }
  }
  return b;
}

std::vector<uint8_t> StreamPrefix() {
  std::vector<uint8_t> p(kStreamPrefix, 0);
  IEPutLE16(&p[0], 0xFFFE);
  IEPutLE32(&p[4], 0x00020005);
  return p;
}

// A level's subimage header and data streams in uncompressed tiles.
void TileLevel(const TLevel& level, int channels, std::vector<uint8_t>& header, std::vector<uint8_t>& data) {
  const int across = (level.Width + kTile - 1) / kTile, down = (level.Height + kTile - 1) / kTile;
  header = StreamPrefix();
  for (const uint32_t v : {uint32_t(kSubimageHeaderSize), uint32_t(level.Width), uint32_t(level.Height),
                           uint32_t(across * down), uint32_t(kTile), uint32_t(kTile), uint32_t(channels),
                           uint32_t(kSubimageHeaderSize), uint32_t(kTileEntry)})
    PutU32(header, v);
  data = StreamPrefix();
  data.reserve(kStreamPrefix + level.Pixels.size());
  for (int ty = 0; ty < down; ++ty)
    for (int tx = 0; tx < across; ++tx) {
      const int x0 = tx * kTile, y0 = ty * kTile;
      const int w = std::min(kTile, level.Width - x0), h = std::min(kTile, level.Height - y0);
      PutU32(header, uint32_t(data.size() - kStreamPrefix));
      PutU32(header, uint32_t(size_t(w) * h * channels));
      PutU32(header, 0);  // uncompressed
      PutU32(header, 0);
      for (int y = y0; y < y0 + h; ++y) {
        const uint8_t* from = &level.Pixels[(size_t(y) * level.Width + x0) * channels];
        data.insert(data.end(), from, from + size_t(w) * channels);
      }
    }
}

// The picture as rows of gray or red, green, blue bytes; channels is set to
// 1 or 3.
TLevel SourceLevel(TIEBitmap& bitmap, const TIOParamsVals& params, int& channels) {
  std::unique_ptr<TIEBitmap> copy;
  TIEBitmap& rgb = IECodecBitmapAs(bitmap, ie24RGB, copy);
  const int w = rgb.GetWidth(), h = rgb.GetHeight();
  const TIEPixelFormat format = bitmap.GetPixelFormat();
  bool gray = format == ie1g || format == ie8g || format == ie16g || params.SAMPLESPERPIXEL == 1;
  for (int y = 0; gray && y < h; ++y) {
    const uint8_t* row = rgb.GetScanline(y);
    for (int x = 0; x < w; ++x, row += 3)
      if (row[0] != row[1] || row[1] != row[2]) {
        gray = false;
        break;
      }
  }
  channels = gray ? 1 : 3;
  TLevel level{w, h, std::vector<uint8_t>(size_t(w) * h * channels)};
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = rgb.GetScanline(y);
    uint8_t* out = &level.Pixels[size_t(y) * w * channels];
    if (gray) {
      for (int x = 0; x < w; ++x) out[x] = row[3 * x];
    } else {
      for (int x = 0; x < w; ++x, out += 3) {
        out[0] = row[3 * x + 2];
        out[1] = row[3 * x + 1];
        out[2] = row[3 * x];
      }
    }
  }
  return level;
}

// ---- reading

// Copies a tile's rows (tileW wide in the data) into the picture's.
void PlaceTile(TIEBitmap& bitmap, const uint8_t* data, int x0, int y0, int w, int h, int stride, int channels) {
  for (int y = 0; y < h; ++y) {
    const uint8_t* in = data + size_t(y) * stride * channels;
    uint8_t* out = bitmap.GetScanline(y0 + y) + 3 * size_t(x0);
    if (channels == 1) {
      for (int x = 0; x < w; ++x, out += 3) out[0] = out[1] = out[2] = in[x];
    } else {
      for (int x = 0; x < w; ++x, out += 3, in += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
      }
    }
  }
}

// Decodes a JPEG tile (size bytes at data) by the tile entry's subtype
// (interleave, chroma subsampling, colour conversion, tables: a byte each)
// and places its top-left w x h pixels at x0, y0. The tables, where the
// subtype names them, are a property of the image contents shared by the
// tiles; without the colour conversion a tile's three components are red,
// green and blue as they stand (the JPEG frame says its subsampling). False
// when the tile is not a picture of at least w x h and at most a tile
// (tileW x tileH), which its frame tells before any pixel is decoded.
bool PlaceJPEGTile(TIEBitmap& bitmap, const uint8_t* data, uint64_t size, const uint8_t* subtype,
                   const std::map<uint32_t, TProperty>& props, int x0, int y0, int w, int h, int tileW, int tileH,
                   int channels, const TIEProgressRecord& progress) {
  const uint32_t tablesIndex = subtype[3];
  const bool converted = subtype[2] != 0;
  const TProperty* tables = tablesIndex ? FindProperty(props, kJPEGTables | tablesIndex << 16) : nullptr;
  if (tablesIndex && (!tables || tables->Type != kBlob)) return false;
  TIEMemStream tile(data, int64_t(size));
  std::unique_ptr<TIEMemStream> shared;
  if (tables) shared = std::make_unique<TIEMemStream>(tables->Value.data(), int64_t(tables->Value.size()));
  TIEBitmap decoded;
  TIOParamsVals params;
  bool aborted = false;
  TIEProgressRecord quiet;  // the tile's own: no progress of its rows
  quiet.AbortFlag = &aborted;
  const bool rawColor = channels == 3 && !converted;
  ReadJPEGStream(tile, shared.get(), decoded, params, quiet, true, rawColor, false, false, true, false, -1, false);
  if (aborted || params.WIDTH < w || params.HEIGHT < h || params.WIDTH > tileW || params.HEIGHT > tileH) return false;
  tile.Position(0);
  if (shared) shared->Position(0);
  ReadJPEGStream(tile, shared.get(), decoded, params, quiet, false, rawColor, false, false, true, false, -1, false);
  if (aborted || progress.Aborted() || decoded.GetPixelFormat() != ie24RGB || decoded.GetWidth() < w ||
      decoded.GetHeight() < h)
    return false;
  for (int y = 0; y < h; ++y)
    std::memcpy(bitmap.GetScanline(y0 + y) + 3 * size_t(x0), decoded.GetScanline(y), 3 * size_t(w));
  return true;
}

}  // namespace

bool IsFPXStream(TStream& stream) {
  const int64_t position = stream.Position();
  TCompoundClassId root;
  const bool is = TCompoundFile::RootClassId(stream, root) && root == CompoundClassId(kImageViewClass);
  stream.Position(position);
  return is;
}

void ReadFPXStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool parametersOnly,
                   TIEProgressRecord& progress) {
  TIECodecProgress report(progress);
  TCompoundFile file;
  std::vector<uint8_t> bytes;
  std::map<uint32_t, TProperty> props;
  if (!file.Open(stream) || file.ClassId(0) != CompoundClassId(kImageViewClass) ||
      !file.ReadStream(file.FindPath({kStore, kContents}), bytes, kMaxSmallStream) || !ReadProperties(bytes, props)) {
    progress.Abort();
    return;
  }
  const int64_t width = PropertyWord(FindProperty(props, kFullWidth), 0, 0),
                height = PropertyWord(FindProperty(props, kFullHeight), 0, 0);
  if (!IECodecSidesOK(width, height)) {
    progress.Abort();
    return;
  }
  const uint32_t levels =
      PropertyWord(FindProperty(props, kResolutions), 0, uint32_t(LevelCount(int(width), int(height))));
  const uint32_t top = levels ? levels - 1 : 0;
  // The full resolution's channels: monochrome, or red, green and blue.
  const TProperty* color = FindProperty(props, kSubColor | top << 16);
  const uint32_t channels = PropertyWord(color, 1, 0);
  bool known = channels == 1 ? (PropertyWord(color, 2, 0) & ~kUncalibrated) == kMono : channels == 3;
  for (uint32_t c = 0; channels == 3 && c < 3; ++c)
    known = known && (PropertyWord(color, 2 + c, 0) & ~kUncalibrated) == kRed + c;
  if (levels == 0 || levels > 32 || !known) {
    progress.Abort();
    return;
  }
  params.BITSPERSAMPLE = 8;
  params.SAMPLESPERPIXEL = int32_t(channels);
  params.WIDTH = params.ORIGINALWIDTH = int32_t(width);
  params.HEIGHT = params.ORIGINALHEIGHT = int32_t(height);
  params.SetDpiX(IEDefaultDPIX);
  params.SetDpiY(IEDefaultDPIY);
  params.FreeColorMap();
  if (parametersOnly) return;

  const std::string resolution = ResolutionName(int(top));
  std::vector<uint8_t> header, data;
  if (!file.ReadStream(file.FindPath({kStore, resolution, "Subimage 0000 Header"}), header, kMaxSmallStream) ||
      !file.ReadStream(file.FindPath({kStore, resolution, "Subimage 0000 Data"}), data, UINT64_MAX) ||
      header.size() < kStreamPrefix + kSubimageHeaderSize || data.size() < kStreamPrefix) {
    progress.Abort();
    return;
  }
  const uint8_t* h = &header[kStreamPrefix];
  const uint32_t tileW = IEGetLE32(h + 16), tileH = IEGetLE32(h + 20);
  const uint64_t table = IEGetLE32(h + 28), entry = IEGetLE32(h + 32), tiles = IEGetLE32(h + 12);
  if (IEGetLE32(h + 4) != width || IEGetLE32(h + 8) != height || IEGetLE32(h + 24) != channels || tileW == 0 ||
      tileH == 0 || tileW > 4096 || tileH > 4096 || entry < kTileEntry) {
    progress.Abort();
    return;
  }
  const int64_t across = (width + tileW - 1) / tileW, down = (height + tileH - 1) / tileH;
  const uint64_t body = header.size() - kStreamPrefix;
  if (tiles != uint64_t(across * down) || table > body || tiles > (body - table) / entry ||
      !IECodecSparseSizeOK(width * height * 3, width * height * channels, int64_t(data.size()), true) ||
      !bitmap.Allocate(int(width), int(height), ie24RGB)) {
    progress.Abort();
    return;
  }
  const uint8_t* pixels = &data[kStreamPrefix];
  const uint64_t available = data.size() - kStreamPrefix;
  // Each tile of pixels has data of its own: tiles pointing at the same data
  // would repeat one tile over the picture (and make a large one of little).
  std::unordered_set<uint64_t> tileData;
  for (int64_t t = 0; t < across * down; ++t) {
    const uint8_t* e = h + table + uint64_t(t) * entry;
    const uint64_t offset = IEGetLE32(e), size = IEGetLE32(e + 4);
    const uint32_t compression = IEGetLE32(e + 8);
    const int x0 = int(t % across * tileW), y0 = int(t / across * tileH);
    const int w = int(std::min<int64_t>(tileW, width - x0)), hh = int(std::min<int64_t>(tileH, height - y0));
    const uint64_t clipped = uint64_t(w) * hh * channels, padded = uint64_t(tileW) * tileH * channels;
    if (compression == 0 && size > 0 && !tileData.insert(offset).second) {
      params.LOAD_FAILREASON = "damaged: several tiles point at the same data";
      progress.Abort();
      return;
    }
    if (compression == 0 && offset <= available && size <= available - offset && (size == clipped || size == padded)) {
      PlaceTile(bitmap, pixels + offset, x0, y0, w, hh, size == clipped ? w : int(tileW), int(channels));
    } else if (compression == 2 && offset <= available && size <= available - offset) {
      if (!PlaceJPEGTile(bitmap, pixels + offset, size, e + 12, props, x0, y0, w, hh, int(tileW), int(tileH),
                         int(channels), progress)) {
        progress.Abort();
        return;
      }
    } else if (compression == 1) {
      // One colour: its channels in the subtype's bytes (gray: the first).
      const uint8_t* c = e + 12;
      const uint8_t bgr[3] = {c[channels == 1 ? 0 : 2], c[channels == 1 ? 0 : 1], c[0]};
      for (int y = 0; y < hh; ++y) {
        uint8_t* out = bitmap.GetScanline(y0 + y) + 3 * size_t(x0);
        for (int x = 0; x < w; ++x, out += 3) std::memcpy(out, bgr, 3);
      }
    } else {
      progress.Abort();
      return;
    }
    report.Report(int(t * 100 / (across * down)));
  }
}

void WriteFPXStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress) {
  TIECodecProgress report(progress);
  const int width = bitmap.GetWidth(), height = bitmap.GetHeight();
  if (width < 1 || height < 1) {
    progress.Abort();
    return;
  }
  int channels = 3;
  TLevel level = SourceLevel(bitmap, params, channels);
  const int levels = LevelCount(width, height);
  TCompoundWriter out;
  out.SetClassId(0, CompoundClassId(kImageViewClass));
  const int store = out.AddStorage(0, kStore);
  TPropertyWriter props;
  props.UI4(kResolutions, uint32_t(levels));
  props.UI4(kFullWidth, uint32_t(width));
  props.UI4(kFullHeight, uint32_t(height));
  std::vector<uint32_t> colour{1, uint32_t(channels)};
  for (int c = 0; c < channels; ++c) colour.push_back(channels == 1 ? kMono : kRed + uint32_t(c));
  // From the full resolution down: "Resolution levels-1" is the picture.
  for (int r = levels - 1; r >= 0; --r) {
    const uint32_t id = uint32_t(r) << 16;
    props.UI4(kSubWidth | id, uint32_t(level.Width));
    props.UI4(kSubHeight | id, uint32_t(level.Height));
    props.Blob(kSubColor | id, colour);
    props.UI4Vector(kSubFormat | id, std::vector<uint32_t>(size_t(channels), kUI1));
    std::vector<uint8_t> header, data;
    TileLevel(level, channels, header, data);
    const int storage = out.AddStorage(store, ResolutionName(r));
    out.AddStream(storage, "Subimage 0000 Header", std::move(header));
    out.AddStream(storage, "Subimage 0000 Data", std::move(data));
    if (r > 0) level = Halve(level, channels);
    report.Report((levels - r) * 90 / levels);
  }
  out.AddStream(store, kContents, props.Bytes(CompoundClassId(kImageContentsFormat)));
  if (!out.Write(stream)) progress.Abort();
  report.Report(100);
}
