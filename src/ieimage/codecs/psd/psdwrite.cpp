// Photoshop writer: header, palette, resources, layers with alpha and user
// masks, and the merged image, every channel PackBits coded.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/codecs/codeccommon.h"
#include "ieimage/codecs/jpeg/jpeg.h"
#include "ieimage/codecs/psd/psd.h"
#include "ieimage/codecs/psd/psdformat.h"
#include "ieimage/core/ieencoders.h"
#include "ieimage/core/iestreams.h"
#include "ieimage/io/ioparams.h"
#include "ieimage/layers/ielayers.h"
#include "ieimage/meta/ieicc.h"
#include "ieimage/proc/ieresample.h"

namespace {

// Version 1 documents hold at most this many pixels a side.
constexpr int kMaxSide = 30000;

// Mode and depth of a document of the merged bitmap's format, and the format
// its layers are converted to.
struct TDocument {
  int Mode = 0, Depth = 0;
  TIEPixelFormat Format = ieNull;
  int Colour = 0;     // colour channels
  bool Alpha = false; // the merged image's alpha channel is written as channel Colour
};

bool DocumentOf(TIEBitmap& merged, TDocument& d) {
  switch (merged.GetPixelFormat()) {
    case ie1g: d = {0, 1, ie1g, 1}; break;
    case ie8p: d = {2, 8, ie8p, 1}; break;
    case ie8g: d = {1, 8, ie8g, 1}; break;
    case ie16g: d = {1, 16, ie16g, 1}; break;
    case ie24RGB:
    case ie32RGB: d = {3, 8, ie24RGB, 3}; break;
    case ieRGB48: d = {3, 16, ieRGB48, 3}; break;
    case ieCMYK: d = {4, 8, ieCMYK, 4}; break;
    case ieCIELab: d = {9, 8, ieCIELab, 3}; break;
    default: return false;
  }
  d.Alpha = merged.HasAlphaChannel() && PSDLayoutOf(d.Mode, d.Depth).AlphaId != kPSDNoAlpha;
  return true;
}

// Big-endian writes; a short write sets the flag.
class TPSDOut {
public:
  TPSDOut(TStream& stream, bool& shortWrite) : S(stream), FShort(shortWrite) {}
  void Bytes(const void* p, int64_t n) { IEStreamWriteChecked(S, FShort, p, n); }
  void U8(uint8_t v) { Bytes(&v, 1); }
  void U16(uint32_t v) {
    uint8_t b[2];
    IEPutBE16(b, v);
    Bytes(b, 2);
  }
  void U32(uint32_t v) {
    uint8_t b[4];
    IEPutBE32(b, v);
    Bytes(b, 4);
  }
  int64_t Pos() { return S.Position(); }
  // A 32-bit value at an earlier position, the stream's position kept.
  void Patch32(int64_t at, uint32_t v) {
    const int64_t here = S.Position();
    S.Position(at);
    U32(v);
    S.Position(here);
  }
  // A 32-bit length placeholder; its position.
  int64_t Placeholder() {
    const int64_t at = Pos();
    U32(0);
    return at;
  }
  // The bytes written since the placeholder's end go into it.
  void EndLength(int64_t at) { Patch32(at, static_cast<uint32_t>(Pos() - at - 4)); }
  void PadEven() {
    if (Pos() & 1) U8(0);
  }
  TStream& S;

private:
  bool& FShort;
};

// Where a channel's samples come from.
enum TChannelSource : uint8_t {
  csColour,  // colour channel c of the pixels
  csAlpha,   // the alpha channel
  csMask,    // the 8-bit pixels themselves (a user mask)
};

// 8-bit samples (alpha, user masks) as the file holds them at the depth:
// v x 257 at 16 bits; at 1 bit a set bit where v is below 128, as a set bit
// of a bitmap document's channel is black.
void ByteSamples(const uint8_t* v, int64_t w, int depth, uint8_t* out) {
  if (depth == 16) {
    for (int64_t x = 0; x < w; ++x) IEPutBE16(out + 2 * x, v[x] * 257u);
  } else if (depth == 1) {
    std::memset(out, 0, static_cast<size_t>((w + 7) / 8));
    for (int64_t x = 0; x < w; ++x)
      if (v[x] < 128) out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
  } else {
    std::memcpy(out, v, static_cast<size_t>(w));
  }
}

// Row y of a channel as the file holds it, IEBitmapRowLen(width, depth, 8) bytes.
void GatherRow(TIEBitmap& b, TChannelSource source, int c, int y, int depth, uint8_t* out) {
  const int64_t w = b.GetWidth();
  if (source == csAlpha) return ByteSamples(b.GetAlphaChannel()->GetScanline(y), w, depth, out);
  if (source == csMask) return ByteSamples(b.GetScanline(y), w, depth, out);
  const uint8_t* row = b.GetScanline(y);
  switch (b.GetPixelFormat()) {
    case ie1g:
      for (int64_t i = 0; i < (w + 7) / 8; ++i) out[i] = static_cast<uint8_t>(~row[i]);
      break;
    case ie8p:
    case ie8g: std::memcpy(out, row, static_cast<size_t>(w)); break;
    case ie24RGB:
      for (int64_t x = 0; x < w; ++x) out[x] = row[x * 3 + 2 - c];
      break;
    case ie32RGB:
      for (int64_t x = 0; x < w; ++x) out[x] = row[x * 4 + 2 - c];
      break;
    case ieCMYK:
      for (int64_t x = 0; x < w; ++x) out[x] = row[x * 4 + c];
      break;
    case ieCIELab: {
      const uint8_t shift = c == 0 ? 0 : 128;
      for (int64_t x = 0; x < w; ++x) out[x] = static_cast<uint8_t>(row[x * 3 + c] + shift);
      break;
    }
    case ie16g: {
      const auto* words = reinterpret_cast<const uint16_t*>(row);
      for (int64_t x = 0; x < w; ++x) IEPutBE16(out + 2 * x, words[x]);
      break;
    }
    case ieRGB48: {
      const auto* words = reinterpret_cast<const uint16_t*>(row);
      for (int64_t x = 0; x < w; ++x) IEPutBE16(out + 2 * x, words[x * 3 + c]);
      break;
    }
    default: break;
  }
}

// One channel's PackBits rows and their byte counts.
struct TPackedChannel {
  std::vector<uint16_t> Counts;
  std::vector<uint8_t> Data;
};

TPackedChannel PackChannel(TIEBitmap& b, TChannelSource source, int c, int depth) {
  TPackedChannel p;
  const int h = b.GetHeight();
  std::vector<uint8_t> row(static_cast<size_t>(IEBitmapRowLen(b.GetWidth(), depth, 8)));
  TIEAccessScope read(b, iedRead);
  for (int y = 0; y < h; ++y) {
    GatherRow(b, source, c, y, depth, row.data());
    const size_t before = p.Data.size();
    IEPackBitsEncodeRow(row.data(), static_cast<int64_t>(row.size()), p.Data);
    p.Counts.push_back(static_cast<uint16_t>(p.Data.size() - before));
  }
  return p;
}

void WriteCounts(TPSDOut& out, const std::vector<uint16_t>& counts) {
  std::vector<uint8_t> table(counts.size() * 2);
  for (size_t i = 0; i < counts.size(); ++i) IEPutBE16(table.data() + 2 * i, counts[i]);
  out.Bytes(table.data(), static_cast<int64_t>(table.size()));
}

// A layer channel: compression 1, its row table and rows; its length (with
// the compression word) goes to lengthAt.
void WriteLayerChannel(TPSDOut& out, TIEBitmap& b, TChannelSource source, int c, int depth, int64_t lengthAt) {
  const int64_t start = out.Pos();
  const TPackedChannel p = PackChannel(b, source, c, depth);
  out.U16(1);
  WriteCounts(out, p.Counts);
  out.Bytes(p.Data.data(), static_cast<int64_t>(p.Data.size()));
  out.Patch32(lengthAt, static_cast<uint32_t>(out.Pos() - start));
}

// ---- layers, prepared on copies

struct TLayerCopy {
  TIELayer* Source = nullptr;
  std::unique_ptr<TIEBitmap> Bitmap;
  TIELayer* MaskSource = nullptr;
  std::unique_ptr<TIEBitmap> Mask;  // 8-bit user mask
  std::vector<int64_t> LengthAt;    // where each channel's length goes, in writing order
};

// A copy of the layer's bitmap at the layer's display size.
std::unique_ptr<TIEBitmap> SizedCopy(TIELayer& layer) {
  auto copy = std::make_unique<TIEBitmap>();
  TIEBitmap& source = *layer.Bitmap;
  const int w = layer.GetWidth(), h = layer.GetHeight();
  if (source.IsEmpty()) return copy;
  if (w == source.GetWidth() && h == source.GetHeight()) {
    copy->Assign(&source);
    return copy;
  }
  const TResampleFilter filter = layer.UseResampleFilter ? static_cast<TResampleFilter>(layer.ResampleFilter) : rfNone;
  if (w < 1 || h < 1 || !copy->Allocate(w, h, source.GetPixelFormat())) return copy;
  IEResampleBitmap(source, *copy, filter, nullptr, {});
  return copy;
}

// An indexed document has one palette, the merged image's: a layer's colours
// become the indexes of their nearest entries.
void ToDocumentPalette(TIEBitmap& layer, TIEBitmap& merged) {
  layer.SetPixelFormat(ie24RGB);
  auto indexed = std::make_unique<TIEBitmap>(layer.GetWidth(), layer.GetHeight(), ie8p);
  merged.CopyPaletteTo(indexed.get());
  TRGB palette[256];
  for (int i = 0; i < 256; ++i) palette[i] = merged.GetPaletteColor(i);
  std::unordered_map<uint32_t, uint8_t> nearest;
  for (int y = 0; y < layer.GetHeight(); ++y) {
    const TRGB* src = reinterpret_cast<const TRGB*>(layer.GetScanline(y));
    uint8_t* dst = indexed->GetScanline(y);
    for (int x = 0; x < layer.GetWidth(); ++x) {
      const TRGB c = src[x];
      const uint32_t key = c.r | (c.g << 8) | (uint32_t{c.b} << 16);
      auto found = nearest.find(key);
      if (found == nearest.end()) {
        int best = 0, bestDistance = INT32_MAX;
        for (int i = 0; i < 256; ++i) {
          const int dr = c.r - palette[i].r, dg = c.g - palette[i].g, db = c.b - palette[i].b;
          const int distance = dr * dr + dg * dg + db * db;
          if (distance < bestDistance) best = i, bestDistance = distance;
        }
        found = nearest.emplace(key, static_cast<uint8_t>(best)).first;
      }
      dst[x] = found->second;
    }
  }
  if (layer.HasAlphaChannel()) indexed->GetAlphaChannel()->Assign(layer.GetAlphaChannel());
  layer.Assign(indexed.get());
}

std::vector<TLayerCopy> PrepareLayers(const std::vector<TIELayer*>& layers, const TDocument& doc, TIEBitmap& merged) {
  std::vector<TLayerCopy> copies;
  for (TIELayer* layer : layers) {
    if (!layer || !layer->Bitmap) continue;
    if (layer->IsMask) {
      if (!copies.empty() && !copies.back().Mask) {
        auto mask = SizedCopy(*layer);
        if (mask->IsEmpty()) continue;
        mask->RemoveAlphaChannel(false, 0);
        mask->SetPixelFormat(ie8g);
        copies.back().MaskSource = layer;
        copies.back().Mask = std::move(mask);
      }
      continue;
    }
    auto bitmap = SizedCopy(*layer);
    if (bitmap->IsEmpty()) continue;
    if (doc.Format == ie8p) ToDocumentPalette(*bitmap, merged);
    else bitmap->SetPixelFormat(doc.Format);
    bitmap->GetAlphaChannel();
    TLayerCopy copy;
    copy.Source = layer;
    copy.Bitmap = std::move(bitmap);
    copies.push_back(std::move(copy));
  }
  return copies;
}

void WriteLayerRecord(TPSDOut& out, TLayerCopy& l, const TDocument& doc) {
  TIEBitmap& b = *l.Bitmap;
  const int32_t top = l.Source->PosY, left = l.Source->PosX;
  out.U32(static_cast<uint32_t>(top));
  out.U32(static_cast<uint32_t>(left));
  out.U32(static_cast<uint32_t>(top + b.GetHeight()));
  out.U32(static_cast<uint32_t>(left + b.GetWidth()));
  // Every layer carries its transparency, bitmap documents' too.
  std::vector<int> ids{-1};
  for (int c = 0; c < doc.Colour; ++c) ids.push_back(c);
  if (l.Mask) ids.push_back(-2);
  out.U16(static_cast<uint32_t>(ids.size()));
  for (int id : ids) {
    out.U16(static_cast<uint16_t>(id));
    l.LengthAt.push_back(out.Placeholder());
  }
  out.Bytes("8BIMnorm", 8);
  out.U8(static_cast<uint8_t>(l.Source->Transparency));
  out.U8(0);                                // clipping
  out.U8(l.Source->Visible ? 0 : 2);        // flags
  out.U8(0);                                // filler
  const int64_t extraAt = out.Placeholder();
  if (l.Mask) {
    const int32_t mtop = l.MaskSource->PosY, mleft = l.MaskSource->PosX;
    out.U32(20);
    out.U32(static_cast<uint32_t>(mtop));
    out.U32(static_cast<uint32_t>(mleft));
    out.U32(static_cast<uint32_t>(mtop + l.Mask->GetHeight()));
    out.U32(static_cast<uint32_t>(mleft + l.Mask->GetWidth()));
    out.U8(0);  // default colour
    out.U8(0);  // flags
    out.U16(0);
  } else {
    out.U32(0);
  }
  out.U32(0);  // blending ranges
  const std::string name = l.Source->Name.substr(0, 255);
  out.U8(static_cast<uint8_t>(name.size()));
  out.Bytes(name.data(), static_cast<int64_t>(name.size()));
  while ((out.Pos() - extraAt - 4) % 4 != 0) out.U8(1);
  out.EndLength(extraAt);
}

void WriteLayerSection(TPSDOut& out, std::vector<TLayerCopy>& layers, const TDocument& doc,
                       TIECodecProgress& report) {
  const int64_t sectionAt = out.Placeholder();
  if (layers.empty()) return;
  const int64_t infoAt = out.Placeholder();
  // A negative count tells that the merged image's first extra channel is
  // its transparency.
  const int count = static_cast<int>(layers.size());
  out.U16(static_cast<uint16_t>(doc.Alpha ? -count : count));
  for (TLayerCopy& l : layers) WriteLayerRecord(out, l, doc);
  for (size_t i = 0; i < layers.size(); ++i) {
    TLayerCopy& l = layers[i];
    size_t slot = 0;
    WriteLayerChannel(out, *l.Bitmap, csAlpha, 0, doc.Depth, l.LengthAt[slot++]);
    for (int c = 0; c < doc.Colour; ++c) WriteLayerChannel(out, *l.Bitmap, csColour, c, doc.Depth, l.LengthAt[slot++]);
    if (l.Mask) WriteLayerChannel(out, *l.Mask, csMask, 0, doc.Depth, l.LengthAt[slot++]);
    report.Report(static_cast<int>(i * 100 / layers.size()));
  }
  // Readers expect the layer information at an even length.
  out.PadEven();
  out.EndLength(infoAt);
  out.U32(0);  // global layer mask information
  out.EndLength(sectionAt);
}

// ---- resources

void WriteResource(TPSDOut& out, uint16_t id, const void* data, int64_t size) {
  out.PadEven();
  out.Bytes("8BIM", 4);
  out.U16(id);
  out.U16(0);  // empty name
  out.U32(static_cast<uint32_t>(size));
  out.Bytes(data, size);
}

// The index whose pixels, and only they, are transparent in a palette image;
// -1 when the alpha channel is not of that kind.
int TransparentIndex(TIEBitmap& b) {
  if (b.GetPixelFormat() != ie8p || !b.HasAlphaChannel()) return -1;
  TIEBitmap& alpha = *b.GetAlphaChannel();
  int index = -1;
  for (int y = 0; y < b.GetHeight(); ++y) {
    const uint8_t* row = b.GetScanline(y);
    const uint8_t* a = alpha.GetScanline(y);
    for (int x = 0; x < b.GetWidth(); ++x)
      if (a[x] != 255) {
        if (a[x] != 0 || (index >= 0 && row[x] != index)) return -1;
        index = row[x];
      }
  }
  if (index < 0) return -1;
  for (int y = 0; y < b.GetHeight(); ++y) {
    const uint8_t* row = b.GetScanline(y);
    const uint8_t* a = alpha.GetScanline(y);
    for (int x = 0; x < b.GetWidth(); ++x)
      if (row[x] == index && a[x] != 0) return -1;
  }
  return index;
}

std::vector<uint8_t> ThumbnailResource(TIEBitmap& thumbnail) {
  TMemoryStream jpeg;
  std::vector<uint8_t> header(28, 0);
  jpeg.WriteBuffer(header.data(), 28);
  TIOParamsVals params;
  bool failed = false;
  TIEProgressRecord progress;
  progress.AbortFlag = &failed;
  WriteJPEGStream(jpeg, thumbnail, params, progress);
  if (failed) return {};
  std::vector<uint8_t> data = jpeg.TakeBytes();
  const uint32_t w = static_cast<uint32_t>(thumbnail.GetWidth()), h = static_cast<uint32_t>(thumbnail.GetHeight());
  IEPutBE32(data.data(), 1);
  IEPutBE32(data.data() + 4, w);
  IEPutBE32(data.data() + 8, h);
  IEPutBE32(data.data() + 12, w * 3);
  IEPutBE32(data.data() + 16, w * h * 3);
  IEPutBE32(data.data() + 20, static_cast<uint32_t>(data.size() - 28));
  IEPutBE16(data.data() + 24, 24);
  IEPutBE16(data.data() + 26, 1);
  return data;
}

void WriteImageResources(TPSDOut& out, TIOParamsVals& params, TIEBitmap& merged) {
  const int64_t sectionAt = out.Placeholder();
  uint8_t resolution[16];
  IEPutBE32(resolution, static_cast<uint32_t>(params.DPIX) << 16);
  IEPutBE16(resolution + 4, 1);
  IEPutBE16(resolution + 6, 1);
  IEPutBE32(resolution + 8, static_cast<uint32_t>(params.DPIY) << 16);
  IEPutBE16(resolution + 12, 1);
  IEPutBE16(resolution + 14, 1);
  WriteResource(out, 1005, resolution, 16);
  if (const int index = TransparentIndex(merged); index >= 0) {
    uint8_t value[2];
    IEPutBE16(value, static_cast<uint32_t>(index));
    WriteResource(out, 1047, value, 2);
  }
  const std::vector<uint8_t> iptc = params.IPTC_RECORDS.SaveToBuffer(false);
  if (!iptc.empty()) WriteResource(out, 1028, iptc.data(), static_cast<int64_t>(iptc.size()));
  // A profile applied on load no longer describes the pixels (they are sRGB).
  if (params.ICC_INPUT && params.ICC_INPUT->GetRawLength() > 0 && !params.ICC_INPUT->GetApplied())
    WriteResource(out, 1039, params.ICC_INPUT->GetRaw(), params.ICC_INPUT->GetRawLength());
  if (params.EXIF_THUMBNAIL && !params.EXIF_THUMBNAIL->IsEmpty()) {
    const std::vector<uint8_t> thumbnail = ThumbnailResource(*params.EXIF_THUMBNAIL);
    if (!thumbnail.empty()) WriteResource(out, 1036, thumbnail.data(), static_cast<int64_t>(thumbnail.size()));
  }
  if (!params.XMP_INFO.empty())
    WriteResource(out, 1060, params.XMP_INFO.data(), static_cast<int64_t>(params.XMP_INFO.size()));
  out.PadEven();
  out.EndLength(sectionAt);
}

// ---- merged image: one compression word and one row table for all channels

void WriteMergedImage(TPSDOut& out, TIEBitmap& merged, const TDocument& doc, int channels, TIECodecProgress* report) {
  std::vector<TPackedChannel> packed;
  for (int c = 0; c < channels; ++c) {
    packed.push_back(PackChannel(merged, c >= doc.Colour ? csAlpha : csColour, c, doc.Depth));
    if (report) report->Report(c * 100 / channels);
  }
  out.U16(1);
  for (const TPackedChannel& p : packed) WriteCounts(out, p.Counts);
  for (const TPackedChannel& p : packed) out.Bytes(p.Data.data(), static_cast<int64_t>(p.Data.size()));
}

}  // namespace

void WritePSDStream(TStream& stream, TIOParamsVals& params, TIEProgressRecord& progress, TIEBitmap& merged,
                    const std::vector<TIELayer*>& layers) {
  TDocument doc;
  if (merged.IsEmpty() || !DocumentOf(merged, doc) || merged.GetWidth() > kMaxSide || merged.GetHeight() > kMaxSide) {
    progress.Abort();
    return;
  }
  TIECodecProgress report(progress);
  std::vector<TLayerCopy> copies = PrepareLayers(layers, doc, merged);
  bool shortWrite = false;
  TPSDOut out(stream, shortWrite);
  const int channels = doc.Colour + (doc.Alpha ? 1 : 0);

  uint8_t header[26] = {'8', 'B', 'P', 'S'};
  IEPutBE16(header + 4, 1);
  IEPutBE16(header + 12, static_cast<uint32_t>(channels));
  IEPutBE32(header + 14, static_cast<uint32_t>(merged.GetHeight()));
  IEPutBE32(header + 18, static_cast<uint32_t>(merged.GetWidth()));
  IEPutBE16(header + 22, static_cast<uint32_t>(doc.Depth));
  IEPutBE16(header + 24, static_cast<uint32_t>(doc.Mode));
  out.Bytes(header, sizeof header);

  // Colour mode data: the palette as 256 reds, 256 greens, 256 blues.
  if (doc.Mode == 2) {
    out.U32(768);
    uint8_t table[768];
    for (int i = 0; i < 256; ++i) {
      const TRGB c = merged.GetPaletteColor(i);
      table[i] = c.r;
      table[256 + i] = c.g;
      table[512 + i] = c.b;
    }
    out.Bytes(table, sizeof table);
  } else {
    out.U32(0);
  }
  WriteImageResources(out, params, merged);
  WriteLayerSection(out, copies, doc, report);
  WriteMergedImage(out, merged, doc, channels, copies.empty() ? nullptr : &report);
  if (shortWrite) progress.Abort();
}
