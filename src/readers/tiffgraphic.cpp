/*
 * Reads the strips of TIFF images, and the TIFF preview inside EPS files, into a bitmap.
 * ReadImageProperties walks to a directory, keeps its entries sorted in FEntries and turns them
 * into FProperties; the Get functions look tags up there. LoadTIFF then works out a TLayout,
 * weighs the size against the file, has SetupColors prepare FColors and the bitmap, picks a
 * decoder, and takes the strips band by band, converting each row into a scanline. File offsets
 * count from FStreamStart, and the byte-order flag has to be set before Get16 or Get32 is used.
 */
#include "readers/tiffgraphic.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>

#include <zlib.h>

#include "readers/faxdecoder.h"
#include "readers/jpegtiffdecoder.h"

namespace {

constexpr const char* kTiledImages = "Tiled images are";
constexpr const char* kDifferencing = "This kind of horizontal differencing is";
constexpr const char* kLayout = "This sample layout is";

enum : uint16_t {
  tagWidth = 256, tagHeight = 257, tagBitsPerSample = 258, tagCompression = 259, tagPhotometric = 262,
  tagFillOrder = 266, tagStripOffsets = 273, tagSamplesPerPixel = 277, tagRowsPerStrip = 278,
  tagStripByteCounts = 279, tagXResolution = 282, tagYResolution = 283, tagPlanarConfig = 284, tagT4Options = 292,
  tagResolutionUnit = 296, tagPredictor = 317, tagColorMap = 320, tagTileWidth = 322, tagTileLength = 323,
  tagExtraSamples = 338, tagJPEGTables = 347, tagYCbCrCoefficients = 529, tagYCbCrSubSampling = 530,
  tagYCbCrPositioning = 531,
};

// Bytes of one value of a field type (0: a type we do not know).
int TypeSize(uint16_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
  }
}

// Kinds named here are not all decodable: LoadTIFF picks a decoder for some and raises for the
// rest. A missing tag is passed as 0 and gives ckUnknown, so it ends in that refusal too.
TCompressionKind CompressionOf(uint32_t value) {
  switch (value) {
    case 1: return ckNone;
    case 2: return ckFaxRLE;
    case 3: return ckFax3;
    case 4: return ckFax4;
    case 5: return ckLZW;
    case 6: return ckOldJPEG;
    case 7: return ckJPEG;
    case 8: case 32946: return ckLZ77;
    case 32766: return ckNeXT;
    case 32771: return ckFaxRLEW;
    case 32773: return ckPackBits;
    case 32809: return ckThunderscan;
    case 32895: return ckIT8CTPAD;
    case 32896: return ckIT8LW;
    case 32897: return ckIT8MP;
    case 32898: return ckIT8BL;
    case 32908: return ckPixarFilm;
    case 32909: return ckPixarLog;
    case 32947: return ckKodakDCS;
    case 34661: return ckJBIG;
    default: return ckUnknown;
  }
}

// Both gray kinds map to csGray; which end is white is kept apart in ifMinIsWhite. RGB with four
// or more samples counts as RGBA, and SetupColors refuses more than four.
TColorScheme SchemeOf(uint32_t photometric, uint32_t samples) {
  switch (photometric) {
    case 0: case 1: return csGray;
    case 2: return samples < 4 ? csRGB : csRGBA;
    case 3: return csIndexed;
    case 5: return csCMYK;
    case 6: return csYCbCr;
    case 8: return csCIELab;
    default: return csUnknown;
  }
}

// A header number as a float: what no float holds becomes 0.
float ToFloat(double v) { return std::isfinite(v) && std::fabs(v) < 1e30 ? static_cast<float>(v) : 0.0f; }

[[noreturn]] void RaiseInvalid(const char* formatName) { RaiseInvalidGraphicFmt(gs::InvalidImage, formatName); }
[[noreturn]] void RaiseUnsupported(const char* what) {
  RaiseInvalidGraphicFmt(gs::UnsupportedFeature, what, gs::TIFFName);
}
[[noreturn]] void RaiseReadError() { throw EReadError("Stream read error"); }

// Swaps halves, then pairs, then neighbouring bits: 0x01 becomes 0x10, 0x40 and finally 0x80.
uint8_t ReversedBits(uint8_t b) {
  b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// Undoes horizontal differencing of a row of width pixels of samples
// interleaved samples each, sample by sample (16-bit samples in the file's
// byte order).
void UndoPredictor(uint8_t* row, uint32_t width, int samples, int sampleBytes, bool bigEndian) {
  // The first pixel is stored as it is, so the loops start at its successor. They must run left to
  // right, because each sum uses the neighbour already restored: 10, 5, 250 becomes 10, 15, 9,
  // modulo 256.
  const size_t n = static_cast<size_t>(width) * samples;
  if (sampleBytes == 1) {
    for (size_t i = samples; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - samples]);
    return;
  }
  // Bytes are put together in file order and stored back the same way, so the carry crosses from
  // low to high while the row stays in the file's byte order for the converter to swap.
  const int hi = bigEndian ? 0 : 1, lo = 1 - hi;
  for (size_t i = samples; i < n; ++i) {
    uint8_t* p = row + 2 * i;
    const uint8_t* q = p - 2 * samples;
    const unsigned v = (p[hi] << 8 | p[lo]) + (q[hi] << 8 | q[lo]);
    p[hi] = static_cast<uint8_t>(v >> 8);
    p[lo] = static_cast<uint8_t>(v);
  }
}

}  // namespace

// How the strips of the image are laid out.
struct TTIFFGraphic::TLayout {
  uint32_t Width = 0, Height = 0;
  int Samples = 1, Bits = 1;
  bool Planar = false;               // one set of strips per sample
  int H = 1, V = 1;                  // YCbCr data units of H x V pixels
  int64_t RowBytes = 0;              // bytes of a row as the converter takes it (chunky)
  int64_t StripRowBytes = 0;         // bytes a strip holds per unit row (a row, a plane row, or V rows of units)
  bool Subsampled() const { return H > 1 || V > 1; }
};

uint16_t TTIFFGraphic::Get16(const uint8_t* p) const {
  return static_cast<uint16_t>(BigEndian() ? p[0] << 8 | p[1] : p[1] << 8 | p[0]);
}

// The top byte is widened before shifting, since as an int a value of 0x80 or more would run into
// the sign bit.
uint32_t TTIFFGraphic::Get32(const uint8_t* p) const {
  return BigEndian() ? uint32_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3]
                     : uint32_t{p[3]} << 24 | p[2] << 16 | p[1] << 8 | p[0];
}

// Decodes the numbers itself: the byte-order flag behind Get16 and Get32 belongs to a loaded
// image, and a const probe cannot set it. The position is restored whatever the outcome.
bool TTIFFGraphic::CanLoadStream(TStream& stream) const {
  const int64_t at = stream.Position();
  const int64_t left = BytesLeft(stream);
  uint8_t h[8];
  bool ok = left > 8 && stream.Read(h, 8) == 8;
  if (ok) {
    const bool ii = h[0] == 'I' && h[1] == 'I', mm = h[0] == 'M' && h[1] == 'M';
    const auto u16 = [&](const uint8_t* p) { return mm ? p[0] << 8 | p[1] : p[1] << 8 | p[0]; };
    const uint32_t offset = mm ? uint32_t{h[4]} << 24 | h[5] << 16 | h[6] << 8 | h[7]
                               : uint32_t{h[7]} << 24 | h[6] << 16 | h[5] << 8 | h[4];
    ok = (ii || mm) && u16(h + 2) == 42 && offset < left;
  }
  stream.Position(at);
  return ok;
}

bool TTIFFGraphic::ReadDirectory(TStream& stream, uint32_t offset) {
  FEntries.clear();
  const int64_t at = FStreamStart + offset;
  // Offsets below 8 would point into the file header. The bounds checks come before the reads, so
  // a directory cut off by the end of the file returns false instead of raising.
  if (offset < 8 || at + 2 > stream.Size()) return false;
  stream.Position(at);
  uint8_t b[2];
  stream.ReadBuffer(b, 2);
  const uint16_t count = Get16(b);
  // Entries are 12 bytes each: 10 of them need 2 + 120 bytes from the start of the directory.
  if (count == 0 || at + 2 + int64_t{count} * 12 > stream.Size()) return false;
  std::vector<uint8_t> raw(size_t{count} * 12);
  stream.ReadBuffer(raw.data(), static_cast<int64_t>(raw.size()));
  FEntries.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = raw.data() + 12 * i;
    FEntries[i].Tag = Get16(e);
    FEntries[i].Type = Get16(e + 2);
    FEntries[i].Count = Get32(e + 4);
    // Kept raw, because whether it holds values or an offset depends on type and count.
    std::memcpy(FEntries[i].Field, e + 8, 4);
  }
  // FindTag searches by halving and needs this order. Stability makes the first of several entries
  // with one tag the one that counts.
  std::stable_sort(FEntries.begin(), FEntries.end(), [](const TEntry& a, const TEntry& b) { return a.Tag < b.Tag; });
  return true;
}

// The pointer leads into FEntries and dies with the next ReadDirectory; nullptr means the tag is
// absent.
const TTIFFGraphic::TEntry* TTIFFGraphic::FindTag(uint16_t tag) const {
  const auto it = std::lower_bound(FEntries.begin(), FEntries.end(), tag,
                                   [](const TEntry& e, uint16_t t) { return e.Tag < t; });
  return it != FEntries.end() && it->Tag == tag ? &*it : nullptr;
}

uint32_t TTIFFGraphic::GetValue(uint16_t tag, uint32_t defaultValue) const {
  const TEntry* e = FindTag(tag);
  if (!e) return defaultValue;
  if (e->Count != 1) return Get32(e->Field);
  switch (e->Type) {
    case 1: case 2: case 6: case 7: return e->Field[0];
    // A single short fills the first two bytes of the field in either byte order, so it has to be
    // read at its own width: big-endian 00 03 00 00 is 3, but 196608 as a 32-bit number.
    case 3: case 8: return Get16(e->Field);
    case 4: case 9: case 13: return Get32(e->Field);
    default: return defaultValue;
  }
}

// Values of whatever known type come back as doubles, which hold each 32-bit integer exactly. An
// absent tag gives an empty list; an unknown type or data outside the file raises. Reading values
// stored outside the entry moves the stream, so callers must set the position themselves
// afterwards.
std::vector<double> TTIFFGraphic::GetValues(TStream& stream, uint16_t tag) const {
  const TEntry* e = FindTag(tag);
  if (!e || e->Count == 0) return {};
  const int size = TypeSize(e->Type);
  if (size == 0) RaiseInvalid(gs::TIFFName);
  const int64_t bytes = int64_t{size} * e->Count;
  std::vector<uint8_t> data(e->Field, e->Field + 4);
  // Up to four bytes sit in the entry itself: two shorts fit, three take 6 bytes and are found
  // through an offset.
  if (bytes > 4) {
    const int64_t at = FStreamStart + Get32(e->Field);
    // Bounds the count by the file size before the buffers are sized from it.
    if (at + bytes > stream.Size()) RaiseInvalid(gs::TIFFName);
    data.resize(static_cast<size_t>(bytes));
    stream.Position(at);
    stream.ReadBuffer(data.data(), bytes);
  }
  std::vector<double> values(e->Count);
  for (size_t i = 0; i < e->Count; ++i) {
    const uint8_t* p = data.data() + i * size;
    switch (e->Type) {
      case 1: case 2: case 7: values[i] = p[0]; break;
      case 6: values[i] = static_cast<int8_t>(p[0]); break;
      case 3: values[i] = Get16(p); break;
      case 8: values[i] = static_cast<int16_t>(Get16(p)); break;
      case 4: case 13: values[i] = Get32(p); break;
      case 9: values[i] = static_cast<int32_t>(Get32(p)); break;
      case 5: {
        const uint32_t d = Get32(p + 4);
        // A zero denominator gives 0 rather than infinity or no number.
        values[i] = d == 0 ? 0.0 : static_cast<double>(Get32(p)) / d;
        break;
      }
      case 10: {
        const int32_t d = static_cast<int32_t>(Get32(p + 4));
        values[i] = d == 0 ? 0.0 : static_cast<double>(static_cast<int32_t>(Get32(p))) / d;
        break;
      }
      case 11: {
        const uint32_t bits = Get32(p);
        float f;
        std::memcpy(&f, &bits, 4);
        values[i] = f;
        break;
      }
      case 12: {
        // Get32 already orders the bytes inside each half; what is left is which half comes first.
        const uint64_t bits = BigEndian() ? uint64_t{Get32(p)} << 32 | Get32(p + 4) : uint64_t{Get32(p + 4)} << 32 | Get32(p);
        std::memcpy(&values[i], &bits, 8);
        break;
      }
      default: break;
    }
  }
  return values;
}

double TTIFFGraphic::GetFloatValue(TStream& stream, uint16_t tag, double defaultValue) const {
  const TEntry* e = FindTag(tag);
  if (!e || e->Count != 1) return defaultValue;
  return GetValues(stream, tag)[0];
}

TCardinalArray TTIFFGraphic::GetCardinalList(TStream& stream, uint16_t tag) const {
  const std::vector<double> values = GetValues(stream, tag);
  TCardinalArray list(values.size());
  // Negative, oversized and not-a-number values become 0, because converting them to uint32_t
  // would be undefined. Fractions are cut off: 2.7 gives 2.
  for (size_t i = 0; i < values.size(); ++i)
    list[i] = values[i] > 0 && values[i] <= 4294967295.0 ? static_cast<uint32_t>(values[i]) : 0;
  return list;
}

TByteArray TTIFFGraphic::GetByteList(TStream& stream, uint16_t tag) const {
  const TCardinalArray values = GetCardinalList(stream, tag);
  TByteArray list(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    if (values[i] > 255) RaiseInvalid(gs::TIFFName);
    list[i] = static_cast<uint8_t>(values[i]);
  }
  return list;
}

TFloatArray TTIFFGraphic::GetFloatList(TStream& stream, uint16_t tag) const {
  TFloatArray list;
  for (double v : GetValues(stream, tag)) list.push_back(ToFloat(v));
  return list;
}

bool TTIFFGraphic::ReadImageProperties(TStream& stream, uint32_t imageIndex) {
  TGraphicKitGraphic::ReadImageProperties(stream, imageIndex);
  FSourceStream = &stream;
  FStreamStart = stream.Position();
  FEntries.clear();
  uint8_t h[8];
  if (BytesLeft(stream) < 8 || stream.Read(h, 8) != 8) return false;
  // Comes first, because each number after these two letters depends on it.
  if (h[0] == 'M' && h[1] == 'M') FProperties.Flags |= ifBigEndian;
  else if (h[0] != 'I' || h[1] != 'I') return false;
  FProperties.FormatVersion = Get16(h + 2);
  FProperties.DirectoryOffset = Get32(h + 4);
  if (FProperties.FormatVersion != 42) return false;

  // Directory imageIndex: the chain is followed while it stays in the file
  // and visits no directory twice.
  uint32_t offset = FProperties.DirectoryOffset;
  // Without the set, directories linked in a ring would keep a large imageIndex going round; with
  // it the second visit returns false.
  std::set<uint32_t> visited{offset};
  for (; imageIndex > 0; --imageIndex) {
    const int64_t at = FStreamStart + offset;
    if (offset < 8 || at + 2 > stream.Size()) return false;
    stream.Position(at);
    uint8_t b[4];
    stream.ReadBuffer(b, 2);
    // The link to the next directory follows the entries: a directory at offset 8 with 10 entries
    // has it at 8 + 2 + 120 = 130.
    const int64_t next = at + 2 + int64_t{Get16(b)} * 12;
    if (next + 4 > stream.Size()) return false;
    stream.Position(next);
    stream.ReadBuffer(b, 4);
    offset = Get32(b);
    if (offset == 0 || !visited.insert(offset).second) return false;
  }
  if (!ReadDirectory(stream, offset)) return false;
  FProperties.DirectoryOffset = offset;

  FProperties.ImageWidth = GetValue(tagWidth, 0);
  FProperties.ImageHeight = GetValue(tagHeight, 0);
  if (FProperties.ImageWidth == 0 || FProperties.ImageHeight == 0) return false;
  FProperties.StripRows = GetCardinalList(stream, tagRowsPerStrip);
  if (FProperties.StripRows.empty() || FProperties.StripRows[0] == 0xFFFFFFFF)
    FProperties.StripRows = {FProperties.ImageHeight};
  // Leaves each value between 1 and the image height. LoadTIFF divides by the first one and relies
  // on it not being zero.
  for (uint32_t& rows : FProperties.StripRows)
    rows = rows == 0 ? FProperties.ImageHeight : std::min(rows, FProperties.ImageHeight);
  const uint32_t samples = GetValue(tagSamplesPerPixel, 1);
  const TCardinalArray bits = GetCardinalList(stream, tagBitsPerSample);
  // The first value stands for all samples; without the tag a sample has 1 bit.
  const uint32_t sampleBits = bits.empty() ? 1 : bits[0];
  if (samples == 0 || samples > 255 || sampleBits == 0 || sampleBits > 255) return false;
  FProperties.SampleCount = static_cast<uint8_t>(samples);
  FProperties.SampleBits = static_cast<uint8_t>(sampleBits);
  FProperties.PixelBits = static_cast<uint8_t>(std::min<uint32_t>(samples * sampleBits, 255));
  FProperties.TileSizeX = GetValue(tagTileWidth, 0);
  FProperties.TileSizeY = GetValue(tagTileLength, 0);
  if (FProperties.TileSizeX != 0 && FProperties.TileSizeY != 0) FProperties.Flags |= ifTiled;
  const TCardinalArray extra = GetCardinalList(stream, tagExtraSamples);
  FProperties.AlphaPresent = !extra.empty() && std::all_of(extra.begin(), extra.end(), [](uint32_t v) { return v < 3; });
  FProperties.CompressionKind = CompressionOf(GetValue(tagCompression, 0));
  const uint32_t photometric = GetValue(tagPhotometric, 0);
  FProperties.Scheme = SchemeOf(photometric, samples);
  if (photometric == 0) FProperties.Flags |= ifMinIsWhite;
  if (FProperties.Scheme == csYCbCr) {
    FProperties.ChromaSubsampling = GetByteList(stream, tagYCbCrSubSampling);
    // Guarantees the two elements that LoadTIFF reads as H and V.
    if (FProperties.ChromaSubsampling.size() < 2) FProperties.ChromaSubsampling = {2, 2};
    FYCbCrPositioning = GetValue(tagYCbCrPositioning, 1);
    // Luma weights are fractions of one; others give the usual ones.
    FYCbCrCoefficients = GetFloatList(stream, tagYCbCrCoefficients);
    if (FYCbCrCoefficients.size() < 3 ||
        !std::all_of(FYCbCrCoefficients.begin(), FYCbCrCoefficients.begin() + 3, [](float v) { return v > 0.01f && v <= 1; }))
      FYCbCrCoefficients = {0.299f, 0.587f, 0.114f};
  }
  FProperties.JpegColorConversion = 0;
  FProperties.JpegTableMode = 3;
  FProperties.PlanarLayout = GetValue(tagPlanarConfig, 0);
  // Unit 3 is the centimetre: 100 dots per centimetre are stored as 254 per inch.
  const double unit = GetValue(tagResolutionUnit, 2) == 3 ? 2.54 : 1.0;
  FProperties.DpiX = ToFloat(GetFloatValue(stream, tagXResolution, 0) * unit);
  FProperties.DpiY = ToFloat(GetFloatValue(stream, tagYResolution, 0) * unit);
  FProperties.PredictorKind = GetValue(tagPredictor, 0);
  if (GetValue(tagFillOrder, 1) == 2) FProperties.Flags |= ifReversedBits;
  return true;
}

void TTIFFGraphic::LoadFromStream(TStream& stream) { LoadTIFF(stream, gs::TIFFName); }

void TTIFFGraphic::SetupColors(TStream& stream, const TLayout& layout) {
  const TImageProperties& p = FProperties;
  const bool jpeg = p.CompressionKind == ckJPEG;
  TColorScheme source = p.Scheme;
  if (jpeg && layout.Samples == 3 && !layout.Planar) source = csBGR;  // the JPEG decoder delivers blue, green, red
  if ((source == csGray || source == csIndexed) && p.AlphaPresent && layout.Samples == 2) source = csGrayAlpha;
  TColorScheme target;
  switch (source) {
    case csIndexed: target = csIndexed; break;
    // The alpha sample is dropped: the bitmap gets the plain gray or indexed scheme, with one
    // sample per pixel.
    case csGrayAlpha: target = p.Scheme; break;
    case csRGB: target = csBGR; break;
    case csRGBA: target = csBGRA; break;
    case csCMY: case csCMYK: case csCIELab: case csYCbCr: target = csBGR; break;
    case csUnknown: RaiseInvalidGraphicFmt(gs::InvalidColorFormat, gs::TIFFName);
    default: target = source;
  }
  const int bits = layout.Bits;
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16)
    RaiseInvalidGraphicFmt(gs::InvalidColorFormat, gs::TIFFName);
  // Starts from defaults, so that no setting of an earlier image carries over.
  FColors = TColorManager();
  FColors.SourceFlags = BigEndian() ? cfSwapBytes : 0;
  if (source == csCIELab) FColors.SourceFlags |= cfLabByteRange;
  FColors.SourceColorScheme(source);
  FColors.TargetColorScheme(target);
  FColors.SourceBitsPerSample(bits);
  // VCL bitmaps have no pixel format of 2 bits, so such samples widen to 4; 16-bit samples shrink
  // to 8.
  FColors.TargetBitsPerSample(bits == 16 ? 8 : bits == 2 ? 4 : bits);
  if (layout.Samples > 4) RaiseInvalidGraphicFmt(gs::InvalidColorFormat, gs::TIFFName);
  FColors.SourceSamplesPerPixel(layout.Samples);
  FColors.TargetSamplesPerPixel(source == csGrayAlpha ? 1 : target == csBGR ? 3 : layout.Samples);
  SetupBitmap(static_cast<int>(layout.Width), static_cast<int>(layout.Height), gs::TIFFName);

  if (target == csIndexed) {
    // At most 768 values: 256 entries of each colour.
    const TCardinalArray map = GetCardinalList(stream, tagColorMap);
    const size_t colors = std::min<size_t>(map.size(), 768) / 3;
    if (colors == 0) RaiseInvalidGraphicFmt(gs::InvalidPalette, gs::TIFFName);
    // The map holds all reds, then all greens, then all blues. Its planes are map.size() / 3
    // apart, those of the copy colors apart: with 1536 values green starts at 512 in the map and
    // at 256 here.
    std::vector<uint16_t> planes(3 * colors);
    for (size_t c = 0; c < 3; ++c)
      for (size_t i = 0; i < colors; ++i) planes[c * colors + i] = static_cast<uint16_t>(map[c * (map.size() / 3) + i]);
    const TConversionFlags flags = FColors.SourceFlags;
    FColors.SourceFlags &= static_cast<TConversionFlags>(~cfSwapBytes);  // the values are ours, not the file's
    ApplyPalette(FColors.CreateColorPalette({planes.data(), planes.data() + colors, planes.data() + 2 * colors},
                                            pdPlanar16Triple, static_cast<unsigned>(colors), false));
    // Rows still come in the file's byte order and need the swap flag again.
    FColors.SourceFlags = flags;
  } else if (target == csGray) {
    ApplyPalette(FColors.CreateGrayscalePalette((p.Flags & ifMinIsWhite) != 0));
  } else if (source == csYCbCr) {
    FColors.SetYCbCrParameters(FYCbCrCoefficients, 1, 1);  // chroma is upsampled before the conversion
  }
}

void TTIFFGraphic::LoadTIFF(TStream& stream, const char* formatName) {
  ReleaseImage();
  if (!ReadImageProperties(stream, 0)) RaiseInvalid(formatName);
  TImageProperties& p = FProperties;
  if (p.Flags & ifTiled) RaiseUnsupported(kTiledImages);

  TLayout layout;
  layout.Width = p.ImageWidth;
  layout.Height = p.ImageHeight;
  layout.Samples = p.SampleCount;
  layout.Bits = p.SampleBits;
  // With one sample per pixel both arrangements are the same, and the chunky path is taken.
  layout.Planar = p.PlanarLayout == 2 && p.SampleCount > 1;
  const bool jpeg = p.CompressionKind == ckJPEG;
  // JPEG data leave the decoder as full pixels, so H and V stay 1 for them.
  if (p.Scheme == csYCbCr && !jpeg) {
    layout.H = p.ChromaSubsampling[0];
    layout.V = p.ChromaSubsampling[1];
    const auto valid = [](int s) { return s == 1 || s == 2 || s == 4; };
    // Also rules out 0, by which the unit sizes below would divide.
    if (!valid(layout.H) || !valid(layout.V)) RaiseInvalid(gs::TIFFName);
  }
  // Planes are interleaved by copying whole bytes, which needs samples that fill them.
  if (layout.Planar && (layout.Bits % 8 != 0 || layout.Subsampled())) RaiseUnsupported(kLayout);
  if (layout.Subsampled() && (layout.Bits != 8 || layout.Samples != 3)) RaiseUnsupported(kLayout);
  // Bits are rounded up to bytes: 10 pixels of 1 bit take 17 / 8 = 2 bytes.
  layout.RowBytes = (int64_t{layout.Bits} * layout.Samples * layout.Width + 7) / 8;
  // In the subsampled case a strip row covers V pixel rows: 5 pixels at 2 x 2 make 3 units of 4 +
  // 2 bytes, 18 bytes for two rows.
  if (layout.Planar)
    layout.StripRowBytes = (int64_t{layout.Bits} * layout.Width + 7) / 8;
  else if (layout.Subsampled())
    layout.StripRowBytes = (layout.Width + layout.H - 1) / layout.H * (layout.H * layout.V + 2);
  else
    layout.StripRowBytes = layout.RowBytes;

  // Horizontal differencing: per sample, at 8 and 16 bits.
  const bool predictor = p.CompressionKind != ckNone && p.PredictorKind == 2;
  if (p.CompressionKind != ckNone && p.PredictorKind > 2) RaiseUnsupported(kDifferencing);
  if (predictor && ((layout.Bits != 8 && layout.Bits != 16) || layout.Subsampled())) RaiseUnsupported(kDifferencing);

  // The strips, weighed against the file before anything is allocated.
  const TCardinalArray offsets = GetCardinalList(stream, tagStripOffsets);
  TCardinalArray counts = GetCardinalList(stream, tagStripByteCounts);
  if (offsets.empty()) RaiseInvalid(gs::TIFFName);
  const int64_t available = stream.Size() - FStreamStart;
  // (sides past the largest image are refused before their byte count,
  // which may overflow, is taken)
  const bool sized = uint64_t{layout.Width} * layout.Height <= uint64_t(kGraphicMaxPixels);
  const int64_t imageBytes = sized ? layout.RowBytes * layout.Height : 0;
  // PackBits repeats a byte at most 128 times in two; the other codings are
  // taken at about deflate's limit.
  CheckImageSize(layout.Width, layout.Height, std::min(layout.Bits * layout.Samples, 32),
                 p.CompressionKind == ckNone       ? imageBytes
                 : p.CompressionKind == ckPackBits ? imageBytes / 64
                                                   : imageBytes / 1000,
                 available, formatName);

  StageStart(gs::Preparing);
  // Sets up the bitmap, so it has to follow CheckImageSize.
  SetupColors(stream, layout);

  // The decoder of the compression.
  std::unique_ptr<TDecoder> decoder;
  const bool reversed = (p.Flags & ifReversedBits) != 0;
  const uint32_t t4Options = GetValue(tagT4Options, 0);
  switch (p.CompressionKind) {
    case ckNone: break;
    case ckPackBits: decoder = std::make_unique<TPackbitsRLEDecoder>(); break;
    case ckFax3:
      if (t4Options & 1) RaiseUnsupported(gs::CompressionScheme);  // two-dimensional coding
      decoder = std::make_unique<TCCITTFax3Decoder>(static_cast<int32_t>(t4Options), reversed, false, layout.Width);
      break;
    case ckFaxRLE:
    case ckFaxRLEW:
      decoder = std::make_unique<TCCITTMHDecoder>(static_cast<int32_t>(t4Options), reversed,
                                                  p.CompressionKind == ckFaxRLEW, layout.Width);
      break;
    case ckLZ77: decoder = std::make_unique<TLZ77Decoder>(Z_PARTIAL_FLUSH, true); break;
    case ckJPEG:
      // The tables must be in p before the decoder is built from it.
      p.JpegTableData = GetByteList(stream, tagJPEGTables);
      decoder = std::make_unique<TTIFFJPEGDecoder>(p);
      break;
    case ckThunderscan: decoder = std::make_unique<TThunderDecoder>(static_cast<int32_t>(layout.Width)); break;
    default: RaiseUnsupported(gs::CompressionScheme);
  }
  const bool fax = p.CompressionKind == ckFax3 || p.CompressionKind == ckFaxRLE || p.CompressionKind == ckFaxRLEW;
  if (fax && (layout.Bits != 1 || layout.Samples != 1)) RaiseInvalidGraphicFmt(gs::InvalidColorFormat, gs::TIFFName);
  if (counts.empty()) {
    // Without byte counts only uncompressed strips can be measured.
    if (decoder) RaiseInvalid(gs::TIFFName);
    // A marker: the strip loop takes it as the full decoded size.
    counts.assign(offsets.size(), 0xFFFFFFFF);
  }
  StageEnd();
  StageStart(gs::Transfering);

  struct TDecodeEnd {  // DecodeEnd also when an exception passes
    TDecoder* d = nullptr;
    ~TDecodeEnd() {
      if (!d) return;
      // Destructors are noexcept by default, so an exception leaving this one would end the
      // program.
      try {
        d->DecodeEnd();
      } catch (...) {
      }
    }
  } decodeEnd;
  if (decoder) {
    decoder->DecodeInit();
    // Armed only once DecodeInit has succeeded, so DecodeEnd never runs without it.
    decodeEnd.d = decoder.get();
  }

  const int planes = layout.Planar ? layout.Samples : 1;
  const uint32_t firstRows = p.StripRows[0];
  // Rounded up: 100 rows in strips of 16 make 7, the last with 4 rows. Planar files list that many
  // strips for each sample in turn.
  const size_t stripsPerPlane = (layout.Height + firstRows - 1) / firstRows;
  const size_t strips = std::min(offsets.size(), counts.size());
  const int unitRows = layout.V;
  p.LineBytes = static_cast<uint32_t>(std::min<int64_t>(layout.StripRowBytes, UINT32_MAX));
  p.StripTotal = static_cast<uint32_t>(strips);
  std::vector<std::vector<uint8_t>> stripData(static_cast<size_t>(planes));
  std::vector<uint8_t> row(static_cast<size_t>(layout.RowBytes) + 8), packed;
  const int sampleBytes = layout.Bits == 16 ? 2 : 1;

  uint32_t rowCursor = 0;
  // Stops early when the strips run out; scanlines below that point are then not written.
  for (size_t band = 0; rowCursor < layout.Height; ++band) {
    if (layout.Planar ? band >= stripsPerPlane : band >= strips) break;
    // Chunky strips may differ in height; when the list is shorter than the strips, its last value
    // goes on. Planar ones all use the first value.
    const uint32_t listed = layout.Planar ? firstRows : p.StripRows[std::min(band, p.StripRows.size() - 1)];
    const uint32_t rows = std::min(listed, layout.Height - rowCursor);
    // Unit rows are whole: 5 pixel rows with V = 2 need 3.
    const int64_t unitRowCount = (rows + unitRows - 1) / unitRows;
    const int64_t decodedSize = unitRowCount * layout.StripRowBytes;
    for (int plane = 0; plane < planes; ++plane) {
      // Strips are listed plane after plane: band 2 of plane 1, with 7 strips per plane, is strip
      // 9.
      const size_t s = band + static_cast<size_t>(plane) * stripsPerPlane;
      if (s >= strips) RaiseInvalid(gs::TIFFName);
      std::vector<uint8_t>& data = stripData[static_cast<size_t>(plane)];
      // Zeros stand in for what a short strip or the decoder does not deliver, so nothing of the
      // band before shows through.
      data.assign(static_cast<size_t>(decodedSize), 0);
      // The strip's bytes: all of them must lie in the file; an uncompressed
      // strip is read at its byte count when that is shorter (a last strip).
      const int64_t at = FStreamStart + offsets[s];
      int64_t count = counts[s] == 0xFFFFFFFF ? decodedSize : counts[s];
      if (!decoder) count = std::min(count, decodedSize);
      // Tested before packed is sized from count, so a false byte count allocates nothing.
      if (at > stream.Size() || count > stream.Size() - at) RaiseReadError();
      stream.Position(at);
      if (!decoder) {
        stream.ReadBuffer(data.data(), count);
        if (reversed)
          for (int64_t i = 0; i < count; ++i) data[static_cast<size_t>(i)] = ReversedBits(data[static_cast<size_t>(i)]);
        continue;
      }
      packed.resize(static_cast<size_t>(count));
      stream.ReadBuffer(packed.data(), count);
      // Fax decoders were given the flag and see to the bit order themselves; reversing here as
      // well would undo it.
      if (reversed && !fax)
        for (uint8_t& b : packed) b = ReversedBits(b);
      p.RowCursor = rowCursor;
      p.StripCursor = static_cast<uint32_t>(s);
      const uint8_t* source = packed.data();
      uint8_t* dest = data.data();
      decoder->Decode(source, dest, count, decodedSize);
    }
    // Each row of the band: interleaved, un-differenced and converted.
    for (uint32_t r = 0; r < rows; ++r, ++rowCursor) {
      const uint8_t* sourceRow;
      if (layout.Planar) {
        const size_t w = layout.Width;
        for (int plane = 0; plane < planes; ++plane) {
          const uint8_t* s = stripData[static_cast<size_t>(plane)].data() + r * layout.StripRowBytes;
          // At 8 bits and three planes, pixel 2 of plane 1 lands in byte 2 * 3 + 1 = 7.
          for (size_t x = 0; x < w; ++x)
            std::memcpy(row.data() + (x * planes + plane) * sampleBytes, s + x * sampleBytes, sampleBytes);
        }
        sourceRow = row.data();
      } else if (layout.Subsampled()) {
        // Each data unit: H x V luma samples, then Cb and Cr for all of them.
        const uint8_t* units = stripData[0].data() + (r / unitRows) * layout.StripRowBytes;
        const int unitBytes = layout.H * layout.V + 2, line = static_cast<int>(r % unitRows);
        for (uint32_t x = 0; x < layout.Width; ++x) {
          const uint8_t* u = units + static_cast<size_t>(x / layout.H) * unitBytes;
          uint8_t* t = row.data() + 3 * static_cast<size_t>(x);
          // With 2 x 2 units, pixel x = 3 of the second line is in unit 1, at luma byte 1 * 2 + 1
          // = 3; bytes 4 and 5 hold the chroma that all four pixels share.
          t[0] = u[line * layout.H + x % layout.H];
          t[1] = u[layout.H * layout.V];
          t[2] = u[layout.H * layout.V + 1];
        }
        sourceRow = row.data();
      } else {
        sourceRow = stripData[0].data() + r * layout.StripRowBytes;
      }
      if (predictor) {
        // Chunky rows still point into the strip; they are copied to the row buffer, which
        // UndoPredictor may overwrite.
        if (sourceRow != row.data()) {
          std::memcpy(row.data(), sourceRow, static_cast<size_t>(layout.RowBytes));
          sourceRow = row.data();
        }
        // Works for planar files too: once interleaved, the left neighbour of the same channel
        // lies Samples samples back. Conversion has to wait until this is done, since it needs
        // real sample values, not differences.
        UndoPredictor(row.data(), layout.Width, layout.Samples, sampleBytes, BigEndian());
      }
      FColors.ConvertRow({sourceRow}, FBitmap.Scanline(static_cast<int>(rowCursor)), layout.Width);
      RowDone(static_cast<int>(rowCursor), static_cast<int>(layout.Height));
    }
  }
  StageEnd();
  if (decoder) {
    // Disarmed first, so that DecodeEnd runs once and its exceptions reach the caller here.
    decodeEnd.d = nullptr;
    decoder->DecodeEnd();
  }
}

namespace {
constexpr uint8_t kEPSMagic[4] = {0xC5, 0xD0, 0xD3, 0xC6};
// The EPS header is little-endian whatever order the TIFF inside uses, so Get32 does not fit.
uint32_t LE32(const uint8_t* p) { return uint32_t{p[3]} << 24 | p[2] << 16 | p[1] << 8 | p[0]; }
}  // namespace

// An EPS file is accepted only if its header names a preview of non-zero length. The position is
// put back.
bool TEPSGraphic::CanLoadStream(TStream& stream) const {
  const int64_t at = stream.Position();
  uint8_t h[30];
  const bool ok = BytesLeft(stream) > 30 && stream.Read(h, 30) == 30 && std::memcmp(h, kEPSMagic, 4) == 0 &&
                  at + 30 < int64_t{LE32(h + 20)} && LE32(h + 24) > 0;
  stream.Position(at);
  return ok;
}

void TEPSGraphic::LoadFromStream(TStream& stream) {
  ReleaseImage();
  const int64_t start = stream.Position();
  uint8_t h[30];
  if (BytesLeft(stream) < 30 || stream.Read(h, 30) != 30 || std::memcmp(h, kEPSMagic, 4) != 0)
    RaiseInvalid(gs::EPSName);
  // Only the TIFF preview is read: a file without one (or with one outside
  // the file) is not an EPS picture we can show.
  const uint32_t offset = LE32(h + 20), length = LE32(h + 24);
  if (length == 0 || offset < 30 || start + offset >= stream.Size()) RaiseInvalid(gs::EPSName);
  // ReadImageProperties takes the current position as FStreamStart, so the offsets within the
  // preview count from its own first byte.
  stream.Position(start + offset);
  LoadTIFF(stream, gs::TIFFName);
}
