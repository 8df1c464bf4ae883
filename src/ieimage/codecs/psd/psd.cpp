// Photoshop reader: header, colour mode data, image resources, layers with
// their masks, and the merged image.
#include "ieimage/codecs/psd/psd.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/codecs/codeccommon.h"
#include "ieimage/codecs/jpeg/jpeg.h"
#include "ieimage/codecs/psd/psdformat.h"
#include "ieimage/core/iestreams.h"
#include "ieimage/io/iecolorrow.h"
#include "ieimage/io/ioparams.h"
#include "ieimage/layers/ielayers.h"
#include "ieimage/meta/ieicc.h"
#include "platform/zstream.h"

bool IsPSDStream(TStream& stream) {
  uint8_t header[26];
  if (IEPeekBytes(stream, header, sizeof header) != static_cast<int64_t>(sizeof header)) return false;
  TPSDHeader h;
  return PSDParseHeader(header, h);
}

bool PSDParseHeader(const uint8_t* header, TPSDHeader& h) {
  if (std::memcmp(header, "8BPS", 4) != 0 || IEGetBE16(header + 4) != 1) return false;
  h.Channels = IEGetBE16(header + 12);
  h.Height = IEGetBE32(header + 14);
  h.Width = IEGetBE32(header + 18);
  h.Depth = IEGetBE16(header + 22);
  h.Mode = IEGetBE16(header + 24);
  return h.Channels >= 1 && h.Channels <= 24 && h.Depth >= 1 && h.Depth <= 16 && h.Mode < 10;
}

TPSDLayout PSDLayoutOf(int mode, int depth) {
  if (depth == 1 && mode == 0) return {ie1g, 1, kPSDNoAlpha};
  if (depth == 8) {
    switch (mode) {
      case 1: case 7: case 8: return {ie8g, 1, 1};
      case 2: return {ie8p, 1, kPSDNoAlpha};
      case 3: return {ie24RGB, 3, 3};
      case 4: return {ieCMYK, 4, 4};
      case 9: return {ieCIELab, 3, 3};
      default: break;
    }
  }
  if (depth == 16) {
    switch (mode) {
      case 1: case 8: return {ie16g, 1, 1};
      case 3: return {ieRGB48, 3, 3};
      case 4: return {ieCMYK, 4, 4};
      case 9: return {ieCIELab, 3, 3};
      default: break;
    }
  }
  return {};
}

namespace {

// Data that end early or do not fit their section.
struct TPSDDamaged {};

// The stream with every read weighed against what it holds.
class TPSDIn {
public:
  explicit TPSDIn(TStream& stream) : S(stream), FSize(stream.Size()) {}
  int64_t Pos() { return S.Position(); }
  int64_t Size() const { return FSize; }
  int64_t Left() { return FSize - Pos(); }
  void Need(int64_t count) {
    if (count < 0) throw TPSDDamaged();
    if (count > Left()) Cut();
  }
  void Read(void* buffer, int64_t count) {
    Need(count);
    S.ReadBuffer(buffer, count);
  }
  std::vector<uint8_t> Block(int64_t count) {
    Need(count);
    return IEReadBytesChecked(S, count);
  }
  uint8_t U8() {
    uint8_t v;
    Read(&v, 1);
    return v;
  }
  uint16_t U16() {
    uint8_t b[2];
    Read(b, 2);
    return IEGetBE16(b);
  }
  uint32_t U32() {
    uint8_t b[4];
    Read(b, 4);
    return IEGetBE32(b);
  }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  void SeekTo(int64_t position) {
    if (position < 0) throw TPSDDamaged();
    if (position > FSize) Cut();
    S.Position(position);
  }
  // What is wanted lies past the end of the stream: a file cut short.
  [[noreturn]] void Cut() {
    Ended = true;
    throw TPSDDamaged();
  }
  TStream& S;
  bool Ended = false;  // a read went past the end of the stream

private:
  int64_t FSize;
};

// PackBits as the format has it: a header byte b below 128 copies the next
// b + 1 bytes, any other repeats the next byte 257 - b times. Nothing is
// written past the row; a row that ends early keeps zeros.
void UnpackBitsRow(const uint8_t* p, const uint8_t* end, uint8_t* row, int64_t rowLen) {
  std::memset(row, 0, static_cast<size_t>(rowLen));
  int64_t at = 0;
  while (p < end && at < rowLen) {
    const uint8_t b = *p++;
    if (b < 128) {
      const int64_t n = std::min<int64_t>({b + 1, end - p, rowLen - at});
      std::memcpy(row + at, p, static_cast<size_t>(n));
      p += b + 1;
      at += n;
    } else {
      if (p >= end) break;
      const int64_t n = std::min<int64_t>(257 - b, rowLen - at);
      std::memset(row + at, *p++, static_cast<size_t>(n));
      at += n;
    }
  }
}

// Undoes the horizontal prediction of zlib-coded channels.
void UnpredictRow(uint8_t* row, int64_t rowLen, int depth) {
  if (depth == 16) {
    for (int64_t i = 2; i + 1 < rowLen; i += 2) {
      const uint16_t v = static_cast<uint16_t>(IEGetBE16(row + i) + IEGetBE16(row + i - 2));
      IEPutBE16(row + i, v);
    }
  } else if (depth == 8) {
    for (int64_t i = 1; i < rowLen; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - 1]);
  }
}

// Delivers the rows of the channels of one image in file order, whatever the
// coding: raw rows from the stream, PackBits rows of the byte counts of a
// table, or zlib data (from a block, or from the rest of the stream).
class TChannelRows {
public:
  TChannelRows(TPSDIn& in, int compression, int64_t rowLen, int depth)
      : FIn(in), FCompression(compression), FRowLen(rowLen), FDepth(depth) {}

  // The zlib data of what follows: count bytes, or (-1) the rest of the stream.
  void BeginZip(int64_t count) {
    if (count >= 0) {
      FZipBlock = FIn.Block(count);
      FZipSource = std::make_unique<TIEMemStream>(FZipBlock.data(), count);
      FZip = std::make_unique<TZDecompressionStream>(*FZipSource);
    } else {
      FZip = std::make_unique<TZDecompressionStream>(FIn.S);
    }
  }
  // The PackBits data of a channel of rows whose byte counts are counts; of
  // a file cut short, what is there (the rows it holds come, then the end).
  void BeginPacked(const uint16_t* counts, int64_t rows) {
    int64_t total = 0;
    for (int64_t r = 0; r < rows; ++r) total += counts[r];
    FPacked = FIn.Block(std::min(total, FIn.Left()));
    FCounts = counts;
    FPackedAt = 0;
    FRow = 0;
  }
  void Next(uint8_t* row) {
    switch (FCompression) {
      case 0: FIn.Read(row, FRowLen); break;
      case 1: {
        const int64_t n = FCounts[FRow++];
        if (FPackedAt + n > static_cast<int64_t>(FPacked.size())) FIn.Cut();  // the file ends inside the row
        UnpackBitsRow(FPacked.data() + FPackedAt, FPacked.data() + FPackedAt + n, row, FRowLen);
        FPackedAt += n;
        break;
      }
      default:
        try {
          if (FZip->Read(row, FRowLen) != FRowLen) throw TPSDDamaged();
        } catch (const EZDecompressionError&) {
          throw TPSDDamaged();
        }
        if (FCompression == 3) UnpredictRow(row, FRowLen, FDepth);
        break;
    }
    ++FDelivered;
  }
  // The rows delivered whole.
  int64_t Delivered() const { return FDelivered; }

private:
  TPSDIn& FIn;
  int FCompression;
  int64_t FRowLen;
  int FDepth;
  std::vector<uint8_t> FPacked;
  const uint16_t* FCounts = nullptr;
  int64_t FPackedAt = 0, FRow = 0, FDelivered = 0;
  std::vector<uint8_t> FZipBlock;
  std::unique_ptr<TIEMemStream> FZipSource;
  std::unique_ptr<TZDecompressionStream> FZip;
};

// What one call keeps.
struct TReadState {
  TPSDIn In;
  TIOParamsVals& Params;
  TIEProgressRecord& Progress;
  TIECodecProgress Report;
  TPSDHeader Header;
  TPSDLayout Layout;
  std::vector<uint8_t> ColourTable;  // 768 bytes or none
  int TransparentIndex = -1;
  bool LoadLayers;
  bool ThumbnailTaken = false;
  bool ProfilePresent = false;

  TReadState(TStream& stream, TIOParamsVals& params, TIEProgressRecord& progress, bool loadLayers)
      : In(stream), Params(params), Progress(progress), Report(progress), LoadLayers(loadLayers) {}
};

// Least bytes that compressed rows can come in, for the size check.
int64_t LeastPackedBytes(int compression, int64_t rows, int64_t rowLen) {
  switch (compression) {
    case 0: return rows * rowLen;
    case 1: return rows * 2 + rows * ((rowLen + 127) / 128) * 2;
    default: return rows * rowLen / 1032;
  }
}

// True when a channel of w x h may be read: sides an image may have, and
// its rows and the bitmap they fill either small or backed by the data left.
// channels: of the image, all coded one after the other.
bool ChannelSizeOK(TReadState& st, int64_t w, int64_t h, int compression, bool mask, int channels = 1) {
  if (!IECodecSidesOK(w, h)) return false;
  const int64_t rowLen = IEBitmapRowLen(w, st.Header.Depth, 8);
  const int bits = mask || st.Layout.Format == ieNull ? 8 : IEPixelFormatBits[st.Layout.Format];
  const int64_t bytes = std::max(rowLen, IEBitmapRowLen(w, bits, 32)) * h;
  return IECodecSizeOK(bytes, LeastPackedBytes(compression, h, rowLen) * channels, st.In.Left());
}

// Sizes the bitmap for an image of w x h in the format (pixels are kept when
// they already have that shape, so channels of one image add up), black
// where no channel is read. False when the image cannot be made.
bool SizeBitmap(TReadState& st, TIEBitmap& bitmap, int64_t w, int64_t h, TIEPixelFormat format) {
  if (bitmap.GetWidth() == w && bitmap.GetHeight() == h && bitmap.GetPixelFormat() == format) return true;
  if (!bitmap.Allocate(static_cast<int>(w), static_cast<int>(h), format)) return false;
  bitmap.Fill(0);
  if (format == ie8p && !st.ColourTable.empty()) {
    const uint8_t* t = st.ColourTable.data();
    for (int i = 0; i < 256; ++i) bitmap.SetPaletteColor(i, t[512 + i] | (t[256 + i] << 8) | (uint32_t{t[i]} << 16));
  }
  return true;
}

// Stores one row of channel c (colour) or of the transparency into bitmap.
void StoreRow(TIEBitmap& bitmap, bool alpha, int c, int y, const uint8_t* src, int depth, int transparentIndex) {
  const int64_t w = bitmap.GetWidth();
  const int step = depth == 16 ? 2 : 1;  // a 16-bit sample gives its high byte
  if (depth == 1 && bitmap.GetPixelFormat() == ie8g) {
    // A user mask of a bitmap document: a set bit is black.
    uint8_t* row = bitmap.GetScanline(y);
    for (int64_t x = 0; x < w; ++x) row[x] = src[x >> 3] & (0x80 >> (x & 7)) ? 0 : 255;
    return;
  }
  if (alpha) {
    uint8_t* a = bitmap.GetAlphaChannel()->GetScanline(y);
    for (int64_t x = 0; x < w; ++x) a[x] = src[x * step];
    return;
  }
  uint8_t* row = bitmap.GetScanline(y);
  switch (bitmap.GetPixelFormat()) {
    case ie1g:
      for (int64_t i = 0; i < (w + 7) / 8; ++i) row[i] = static_cast<uint8_t>(~src[i]);
      break;
    case ie8p:
      std::memcpy(row, src, static_cast<size_t>(w));
      if (transparentIndex >= 0) {
        uint8_t* a = bitmap.GetAlphaChannel()->GetScanline(y);
        for (int64_t x = 0; x < w; ++x) a[x] = src[x] == transparentIndex ? 0 : 255;
      }
      break;
    case ie8g:
      for (int64_t x = 0; x < w; ++x) row[x] = src[x * step];
      break;
    case ie24RGB:
      for (int64_t x = 0; x < w; ++x) row[x * 3 + 2 - c] = src[x];
      break;
    case ieCMYK:
      for (int64_t x = 0; x < w; ++x) row[x * 4 + c] = src[x * step];
      break;
    case ieCIELab: {
      const uint8_t shift = c == 0 ? 0 : 128;
      for (int64_t x = 0; x < w; ++x) row[x * 3 + c] = static_cast<uint8_t>(src[x * step] - shift);
      break;
    }
    case ie16g: {
      auto* words = reinterpret_cast<uint16_t*>(row);
      for (int64_t x = 0; x < w; ++x) words[x] = IEGetBE16(src + 2 * x);
      break;
    }
    case ieRGB48: {
      auto* words = reinterpret_cast<uint16_t*>(row);
      for (int64_t x = 0; x < w; ++x) words[x * 3 + c] = IEGetBE16(src + 2 * x);
      break;
    }
    default: break;
  }
}

// Reads one channel of h rows through source into bitmap (w x h, sizes
// checked by ChannelSizeOK), or past it when the identifier has no place in
// the layout. mask: an 8-bit mask channel (of samples of the document's depth).
void ReadChannel(TReadState& st, TChannelRows& source, TIEBitmap& bitmap, int64_t w, int64_t h, int id, bool mask) {
  const int depth = st.Header.Depth;
  const int64_t rowLen = IEBitmapRowLen(w, depth, 8);
  std::vector<uint8_t> row(static_cast<size_t>(std::max<int64_t>(rowLen, 1)));
  TIEPixelFormat format = mask ? ie8g : st.Layout.Format;
  bool alpha = false;
  int c = id;
  if (!mask) {
    if (id >= 0 && id < st.Layout.Colour) {
      alpha = false;
    } else if (st.Layout.AlphaId != kPSDNoAlpha && (id == -1 || id == st.Layout.AlphaId)) {
      alpha = true;
    } else {
      format = ieNull;
    }
  } else {
    c = 0;
  }
  if (w < 1 || h < 1) return;
  if (format == ieNull) {
    for (int64_t y = 0; y < h; ++y) source.Next(row.data());
    return;
  }
  if (!SizeBitmap(st, bitmap, w, h, format)) throw TPSDDamaged();
  const bool indexAlpha = format == ie8p && st.TransparentIndex >= 0;
  if (alpha || indexAlpha) bitmap.GetAlphaChannel();
  for (int64_t y = 0; y < h; ++y) {
    source.Next(row.data());
    StoreRow(bitmap, alpha, c, static_cast<int>(y), row.data(), depth, indexAlpha ? st.TransparentIndex : -1);
    if (st.Progress.Aborted()) return;
  }
}

// ---- image resources

void ReadThumbnail(TReadState& st, const std::vector<uint8_t>& data, TIEBitmap* bitmap) {
  if (data.size() <= 28) return;
  TIOParamsVals params;
  bool failed = false;
  TIEProgressRecord progress;
  progress.AbortFlag = &failed;
  TIEMemStream jpeg(data.data() + 28, static_cast<int64_t>(data.size()) - 28);
  auto thumbnail = std::make_unique<TIEBitmap>();
  try {
    ReadJPEGStream(jpeg, nullptr, *thumbnail, params, progress, false, false, false, false, true, false, -1, false);
  } catch (const Exception&) {
    failed = true;
  }
  if (failed || thumbnail->IsEmpty()) return;
  st.Params.EXIF_THUMBNAIL = std::move(thumbnail);
  if (st.Params.GETTHUMBNAIL && bitmap) {
    bitmap->Assign(st.Params.EXIF_THUMBNAIL.get());
    st.LoadLayers = false;
    st.ThumbnailTaken = true;
  }
}

void ReadImageResources(TReadState& st, TIEBitmap* bitmap) {
  TPSDIn& in = st.In;
  const int64_t length = in.U32();
  const int64_t end = in.Pos() + length;
  in.Need(length);  // the section within the file
  while (in.Pos() < end) {
    if (in.Pos() & 1) in.SeekTo(in.Pos() + 1);
    if (end - in.Pos() < 12) break;
    uint8_t signature[4];
    in.Read(signature, 4);
    if (std::memcmp(signature, "8BIM", 4) != 0) break;
    const uint16_t id = in.U16();
    // The name: a length byte and the bytes, padded to an even count.
    const int nameLength = in.U8();
    in.SeekTo(in.Pos() + nameLength + (nameLength % 2 == 0 ? 1 : 0));
    if (end - in.Pos() < 4) break;
    const int64_t size = in.U32();
    if (size > end - in.Pos()) break;
    const std::vector<uint8_t> data = in.Block(size);
    const uint8_t* d = data.data();
    switch (id) {
      case 1005:
        if (size >= 12) {
          st.Params.SetDpiX(static_cast<int32_t>(IEGetBE32(d) >> 16));
          st.Params.SetDpiY(static_cast<int32_t>(IEGetBE32(d + 8) >> 16));
        }
        break;
      case 1028: st.Params.IPTC_RECORDS.LoadFromBuffer(d, size); break;
      case 1036: ReadThumbnail(st, data, bitmap); break;
      case 1039:
        st.Params.GetInputICCProfile()->LoadFromBuffer(d, size);
        st.ProfilePresent = true;
        break;
      case 1047:
        if (size >= 2) st.TransparentIndex = IEGetBE16(d);
        break;
      case 1060: st.Params.XMP_INFO.assign(data.begin(), data.end()); break;
      default: break;
    }
  }
  in.SeekTo(end);
}

// ---- layers

struct TChannelInfo {
  int Id;
  int64_t Length;
};

struct TLayerRecord {
  int32_t Top, Left, Bottom, Right;
  std::vector<TChannelInfo> Channels;
  uint8_t Opacity, Clipping, Flags;
  int32_t MaskTop = 0, MaskLeft = 0, MaskBottom = 0, MaskRight = 0;
  std::string Name;
  int64_t Width() const { return int64_t{Right} - Left; }
  int64_t Height() const { return int64_t{Bottom} - Top; }
  int64_t MaskWidth() const { return int64_t{MaskRight} - MaskLeft; }
  int64_t MaskHeight() const { return int64_t{MaskBottom} - MaskTop; }
};

TLayerRecord ReadLayerRecord(TPSDIn& in) {
  TLayerRecord r;
  r.Top = in.I32();
  r.Left = in.I32();
  r.Bottom = in.I32();
  r.Right = in.I32();
  const int channels = in.U16();
  in.Need(int64_t{channels} * 6);
  for (int i = 0; i < channels; ++i) {
    const int id = static_cast<int16_t>(in.U16());
    r.Channels.push_back({id, in.U32()});
  }
  in.SeekTo(in.Pos() + 8);  // blend signature and key
  r.Opacity = in.U8();
  r.Clipping = in.U8();
  r.Flags = in.U8();
  in.U8();
  const int64_t extra = in.U32();
  const int64_t extraEnd = in.Pos() + extra;
  in.Need(extra);
  const int64_t maskLength = in.U32();
  const int64_t maskEnd = in.Pos() + maskLength;
  if (maskLength > extra - 4) throw TPSDDamaged();
  if (maskLength >= 16) {
    r.MaskTop = in.I32();
    r.MaskLeft = in.I32();
    r.MaskBottom = in.I32();
    r.MaskRight = in.I32();
  }
  in.SeekTo(maskEnd);
  const int64_t blendLength = in.U32();
  if (blendLength > extraEnd - in.Pos()) throw TPSDDamaged();
  in.SeekTo(in.Pos() + blendLength);
  if (in.Pos() < extraEnd) {
    const int nameLength = in.U8();
    if (nameLength > extraEnd - in.Pos()) throw TPSDDamaged();
    r.Name.resize(static_cast<size_t>(nameLength));
    in.Read(r.Name.data(), nameLength);
  }
  // Padding and additional information blocks are not used.
  in.SeekTo(extraEnd);
  return r;
}

// One channel of a layer: its compression word, row table and rows; the
// stream then stands at the channel's end as its length gives it.
void ReadLayerChannel(TReadState& st, const TChannelInfo& info, TIEBitmap& bitmap, int64_t w, int64_t h, bool mask) {
  TPSDIn& in = st.In;
  const int64_t start = in.Pos();
  const bool lengthKnown = info.Length >= 2 && info.Length <= in.Left();
  const int compression = in.U16();
  if (w < 1 || h < 1) {
    if (lengthKnown) in.SeekTo(start + info.Length);
    return;
  }
  if (compression > 3) {
    // A coding this reader does not know: its length passes it by.
    if (!lengthKnown) throw TPSDDamaged();
    in.SeekTo(start + info.Length);
    return;
  }
  if (!ChannelSizeOK(st, w, h, compression, mask)) throw TPSDDamaged();
  const int64_t rowLen = IEBitmapRowLen(w, st.Header.Depth, 8);
  TChannelRows rows(in, compression, rowLen, st.Header.Depth);
  std::vector<uint16_t> counts;
  switch (compression) {
    case 0: break;
    case 1:
      in.Need(h * 2);
      counts.resize(static_cast<size_t>(h));
      for (uint16_t& n : counts) n = in.U16();
      rows.BeginPacked(counts.data(), h);
      break;
    default:
      if (!lengthKnown) throw TPSDDamaged();
      rows.BeginZip(info.Length - 2);
      break;
  }
  ReadChannel(st, rows, bitmap, w, h, info.Id, mask);
  if (lengthKnown) in.SeekTo(start + info.Length);
}

void ReadLayers(TReadState& st, TIEPSDLayerList* layers) {
  TPSDIn& in = st.In;
  const int64_t length = in.U32();
  if (length == 0) return;
  const int64_t start = in.Pos();
  in.Need(length);
  const int64_t end = start + length;
  const int64_t infoLength = in.U32();
  if (infoLength > length - 4) throw TPSDDamaged();
  const int64_t infoEnd = start + 4 + infoLength;
  const int count = infoLength >= 2 ? std::abs(static_cast<int16_t>(in.U16())) : 0;
  if ((count > 1 && !st.LoadLayers) || !layers || count == 0) {
    in.SeekTo(end);
    return;
  }
  std::vector<TLayerRecord> records;
  for (int i = 0; i < count; ++i) records.push_back(ReadLayerRecord(in));
  if (in.Pos() > infoEnd) throw TPSDDamaged();

  TIEPSDLayerList read;
  for (int i = 0; i < count; ++i) {
    const TLayerRecord& r = records[static_cast<size_t>(i)];
    auto layer = std::make_unique<TIELayer>(nullptr, false, nullptr);
    layer->PosX = r.Left;
    layer->PosY = r.Top;
    layer->Transparency = r.Opacity;
    layer->Name = r.Name;
    layer->Visible = !(r.Flags & 2);
    layer->Cropped = r.Clipping == 0;
    std::unique_ptr<TIELayer> mask;
    for (const TChannelInfo& info : r.Channels) {
      if (info.Id == -2) {
        mask = std::make_unique<TIELayer>(nullptr, false, nullptr);
        mask->PosX = r.MaskLeft;
        mask->PosY = r.MaskTop;
        mask->IsMask = true;
        mask->Visible = false;
        ReadLayerChannel(st, info, *mask->Bitmap, r.MaskWidth(), r.MaskHeight(), true);
      } else {
        ReadLayerChannel(st, info, *layer->Bitmap, r.Width(), r.Height(), false);
      }
      if (st.Progress.Aborted()) return;
    }
    // Layers without pixels are dropped with their masks.
    if (!layer->Bitmap->IsEmpty()) {
      read.push_back(std::move(layer));
      if (mask && !mask->Bitmap->IsEmpty()) read.push_back(std::move(mask));
    }
    st.Report.Report(i * 100 / count);
  }
  for (auto& l : read) layers->push_back(std::move(l));
  // The global layer mask is not used.
  in.SeekTo(end);
}

// ---- merged image

void ReadMergedImage(TReadState& st, TIEBitmap& bitmap) {
  TPSDIn& in = st.In;
  const TPSDHeader& h = st.Header;
  const int compression = in.U16();
  if (compression > 3 || !ChannelSizeOK(st, h.Width, h.Height, compression, false, h.Channels)) throw TPSDDamaged();
  const int64_t rowLen = IEBitmapRowLen(h.Width, h.Depth, 8);
  TChannelRows rows(in, compression, rowLen, h.Depth);
  std::vector<uint16_t> counts;
  switch (compression) {
    case 0: break;
    case 1:
      in.Need(int64_t{h.Height} * h.Channels * 2);
      counts.resize(static_cast<size_t>(int64_t{h.Height} * h.Channels));
      for (uint16_t& n : counts) n = in.U16();
      break;
    case 2:
    case 3: rows.BeginZip(-1); break;
    default: throw TPSDDamaged();
  }
  try {
    for (int c = 0; c < h.Channels; ++c) {
      if (compression == 1) rows.BeginPacked(counts.data() + int64_t{c} * h.Height, h.Height);
      ReadChannel(st, rows, bitmap, h.Width, h.Height, c, false);
      if (st.Progress.Aborted()) return;
      st.Report.Report(c * 100 / h.Channels);
    }
  } catch (const TPSDDamaged&) {
    // A file cut inside its picture keeps the channels (and rows) it holds.
    if (!in.Ended || rows.Delivered() == 0) throw;
    st.Params.LOAD_DAMAGE = IECodecCutNote(true, 0, 0, h.Height);
  }
}

// The file's profile, when colour management is on and it is to be applied.
TIEICC* PSDProfileToApply(TReadState& st) {
  TIEICC* input = st.Params.ICC_INPUT.get();
  if (!st.ProfilePresent || !IEColorManagementOn || !input || !input->IsValid() || input->GetApplied()) return nullptr;
  TIEICC* output = st.Params.GetOutputICCProfile();
  return output && output->IsValid() ? input : nullptr;
}

// Every result but a 1-bit one becomes ie24RGB, through the profile when
// there is one (also a result that is ie24RGB already).
void ToRGB(TReadState& st, TIEBitmap& bitmap, TIEICC* profile) {
  if (bitmap.IsEmpty() || bitmap.GetPixelFormat() == ie1g) return;
  if (profile && profile->ConvertBitmap(bitmap, ie24RGB, *st.Params.GetOutputICCProfile())) return;
  if (bitmap.GetPixelFormat() != ie24RGB) bitmap.SetPixelFormat(ie24RGB);
}

}  // namespace

void ReadPSDStream(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEProgressRecord& progress,
                   bool loadLayers, TIEPSDLayerList* layers) {
  TReadState st(stream, params, progress, loadLayers);
  st.Report.Report(0);
  uint8_t header[26];
  if (stream.Read(header, sizeof header) != static_cast<int64_t>(sizeof header) || !PSDParseHeader(header, st.Header)) {
    progress.Abort();
    return;
  }
  const TPSDHeader& h = st.Header;
  st.Layout = PSDLayoutOf(h.Mode, h.Depth);
  // A bitmap kept as a system bitmap takes the result at the end.
  std::unique_ptr<TIEBitmap> temporary;
  TIEBitmap* target = bitmap;
  if (bitmap && bitmap->GetLocation() == ieTBitmap) {
    temporary = std::make_unique<TIEBitmap>();
    target = temporary.get();
  }
  params.IMAGECOUNT = 1;
  params.WIDTH = static_cast<int32_t>(std::min<uint32_t>(h.Width, INT32_MAX));
  params.HEIGHT = static_cast<int32_t>(std::min<uint32_t>(h.Height, INT32_MAX));
  params.ORIGINALWIDTH = params.WIDTH;
  params.ORIGINALHEIGHT = params.HEIGHT;
  params.BITSPERSAMPLE = h.Depth;
  params.SAMPLESPERPIXEL = h.Channels;
  params.SetDpiX(96);
  params.SetDpiY(96);
  try {
    TPSDIn& in = st.In;
    const int64_t colourLength = in.U32();
    if (colourLength == 768) st.ColourTable = in.Block(768);
    else in.SeekTo(in.Pos() + colourLength);
    ReadImageResources(st, target);
    ReadLayers(st, layers);
    const bool merged = !st.LoadLayers || !layers || layers->empty();
    if (merged && target && !(params.GETTHUMBNAIL && st.ThumbnailTaken) && !progress.Aborted())
      ReadMergedImage(st, *target);
  } catch (const TPSDDamaged&) {
    if (st.In.Ended) params.LOAD_FAILREASON = "damaged: the file ends before its picture data";
    progress.Abort();
  }
  // A failed read is not converted: its pixels are not an image anyone gets.
  if (!params.ISNATIVEPIXELFORMAT && !progress.Aborted()) {
    // Chosen once: each conversion marks the profile applied, and every layer
    // and the merged image are in the file's colours alike.
    TIEICC* profile = PSDProfileToApply(st);
    if (layers)
      for (auto& layer : *layers)
        if (!layer->IsMask) ToRGB(st, *layer->Bitmap, profile);
    if (target) ToRGB(st, *target, profile);
  }
  if (temporary) bitmap->Assign(temporary.get());
}
