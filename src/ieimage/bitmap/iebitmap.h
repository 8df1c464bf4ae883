#pragma once
// TIEBitmap: the pixel container. A rectangle of pixels in one of ten formats,
// an optional palette and alpha channel, stored in one aligned memory block,
// in row segments, in a temporary file or in a plain TBitmap; every row is
// reached through GetScanline.
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "ieimage/bitmap/iebasebitmap.h"
#include "ieimage/bitmap/iecmyk.h"
#include "ieimage/bitmap/iefilebuffer.h"
#include "ieimage/bitmap/vclbitmap.h"
#include "platform/stream.h"

class TIEDibbitmap;
class TIEPagePopulator;
class TIEMask;
class TIECanvas;
struct TIEDrawTables;
struct TIERect;
enum TResampleFilter : uint8_t;

class TIEBitmap : public TIEBaseBitmap {
public:
  TIEBitmap();
  // CreateSized.
  TIEBitmap(int width, int height, TIEPixelFormat format);
  // An alpha channel: ie8g, filled with 255 (full); ieTBitmap becomes ieMemory.
  static std::unique_ptr<TIEBitmap> CreateAlpha(int width, int height, TIELocation location);
  ~TIEBitmap() override;
  TIEBitmap(const TIEBitmap&) = delete;
  TIEBitmap& operator=(const TIEBitmap&) = delete;

  // ---- row access
  // With memory storage the address stays valid until the storage changes;
  // with file storage only the most recently returned row is valid.
  // Final: calls through a TIEBitmap are not virtual.
  uint8_t* GetScanline(int y) final {
    if (FScan0) return FScan0 + FScanStride * y;
    return ScanlineSlow(y);
  }
  // Makes the pages of rows [y0, y0 + rows) ready for writing on the calling
  // thread, where a large block's worker that makes them ready from the top
  // (see AllocAligned) still runs: a writer of bands of rows that can
  // overtake it prepares its band before writing into it, which costs less
  // than its first writes each faulting a page in. Nothing otherwise.
  void PrepareRows(int y0, int rows);
  // A row that stays valid until FreeRow(y), also with file storage.
  uint8_t* GetRow(int y);
  void FreeRow(int y);
  void ReleaseFileRows();

  // ---- geometry
  int GetWidth() const override;
  int GetHeight() const override;
  int GetBitCount() const override;
  int GetChannelCount() const;
  TIEPixelFormat GetPixelFormat() const override;
  int64_t GetRowLen() const override;
  bool IsEmpty() const;
  // Keep the pixels (left columns / top rows); the alpha channel follows.
  // False, with the bitmap unchanged, when the new storage cannot be had.
  bool SetWidth(int width);
  bool SetHeight(int height);

  // ---- storage
  bool Allocate(int width, int height, TIEPixelFormat format) override;
  void FreeImage(bool freeAlpha);
  TIELocation GetLocation() const { return FLocation; }
  // A preference: the memory threshold may still choose the other of memory and
  // file. False, with content and location unchanged, when the new storage
  // cannot be had or the format cannot live there.
  bool SetLocation(TIELocation location);
  int64_t GetMinFileSize() const { return FMinFileSize; }
  void SetMinFileSize(int64_t bytes) { FMinFileSize = bytes; }
  int GetRowAlign() const { return FRowAlign; }
  // Alignment of rows in bits (a multiple of 8); the pixels are kept.
  bool SetRowAlign(int bits);
  // Number of row segments (0 when not segmented).
  int GetSegmentCount() const { return static_cast<int>(FSegments.size()); }
  // The temporary file (location ieFile).
  TIEFileBuffer& GetFileBuffer() { return *FFileBuffer; }

  // Wraps a caller's buffer (rows bottom-up, or top-down when topDown) without
  // copying; it is never freed here. The current image is released first.
  void EncapsulateMemory(void* buffer, int width, int height, TIEPixelFormat format, bool freeOld, bool topDown);
  // Takes a block from malloc holding the rows top-down, 32-bit aligned, as
  // this bitmap's own memory (freed with it), without copying.
  void TakeMemory(void* buffer, int width, int height, TIEPixelFormat format);
  // Wraps a caller's TBitmap (location ieTBitmap), never freed here. Only
  // pf1bit, pf8bit, pf24bit and pf32bit bitmaps are taken.
  void EncapsulateVclBitmap(TBitmap* vclBitmap, bool freeOld);
  // Moves the pixels to location ieTBitmap and returns that bitmap (nullptr when
  // the format cannot live there).
  TBitmap* GetVclBitmap();
  // Reads size and format back from the TBitmap after it was changed directly.
  void SyncFromVclBitmap();

  // ---- whole-bitmap copies
  // From a TIEBitmap (other sources are ignored): geometry, pixels, palette,
  // alpha channel.
  void Assign(TIEBaseBitmap* source) override;
  void Assign(const TBitmap& source) { CopyFromVclBitmap(source); }
  // As Assign, but keeps this bitmap's alpha channel and row alignment.
  void AssignImage(TIEBitmap& source);
  // Hands the pixels over without copying; this bitmap is left empty.
  void MoveContentTo(TIEBitmap& target);
  // As AssignImage, but source's pixels are handed over without copying when
  // both bitmaps keep their own storage with the same row alignment and memory
  // threshold; source is left empty then.
  void TakeImage(TIEBitmap& source);
  // As Assign (geometry, pixels, palette, alpha channel), but source's
  // pixels and alpha channel are handed over without copying when both
  // bitmaps keep their own storage with the same memory threshold and this
  // one is no TBitmap; source is left empty then. For a result made beside
  // the image, which would otherwise be held twice while it is copied.
  void AssignTaking(TIEBitmap& source);

  // ---- pixel-format conversion
  // ConvertPixelFormat when the format differs.
  bool SetPixelFormat(TIEPixelFormat format);
  // Converts the pixels in place (the alpha channel is kept). False, with the
  // old content kept, when the new storage cannot be had or the format is not
  // one of the ten.
  bool ConvertPixelFormat(TIEPixelFormat format);
  // Fills this bitmap, allocated in its own format, from source of the same
  // width and height (else nothing; nothing at location ieTBitmap). Source is
  // only read. Source's alpha channel is copied to this one.
  void ConvertFrom(TIEBitmap& source);
  // Row y as blue, green, red: ie16g and ieRGB48 by their high bytes, ie32f
  // by trunc(v 255) held inside 0..255, ieCMYK and ieCIELab converted.
  void GetRowAsRGB(int y, TRGB* dest);

  // ---- selection masks
  // Without a mask: Fill(255). A 1-bit (8-bit) mask becomes an ie1g (ie8g)
  // image of its rows, full as the mask is.
  void CopyFromTIEMask(TIEMask* mask);
  // ie1g and ie8g rows into a mask of the same depth (full flag carried);
  // ie24RGB as an 8-bit mask of gray levels; other formats: nothing.
  void CopyToTIEMask(TIEMask& mask);
  // Target becomes the mask's bounding rectangle of this image, with the
  // unselected pixels' alpha cleared.
  void CopyMaskedRegionTo(TIEBitmap& target, TIEMask& mask);
  // The selected pixels (and alpha) of this image written into target.
  void MergeThroughMask(TIEBitmap& target, TIEMask& mask);

private:
  void ConvertPixelsFrom(TIEBitmap& source);
  void ConvertPixelsTo1g(TIEBitmap& source);
  void ConvertPixelsTo8p(TIEBitmap& source);
  bool ConvertVclPixelFormat(TIEPixelFormat format);

public:

  // ---- pixels (no range checks: callers keep x and y inside the image)
  bool GetPixel_ie1g(int x, int y) { return IEGetBitAt(GetScanline(y), x); }
  void SetPixel_ie1g(int x, int y, bool value) {
    IESetBitAt(GetScanline(y), x, value);
    if (!value) FFull = false;
  }
  uint8_t GetPixel_ie8(int x, int y) { return GetScanline(y)[x]; }
  void SetPixel_ie8(int x, int y, uint8_t value) {
    GetScanline(y)[x] = value;
    if (value < 255) FFull = false;
  }
  uint16_t GetPixel_ie16g(int x, int y) { return Load<uint16_t>(y, x); }
  void SetPixel_ie16g(int x, int y, uint16_t value) {
    Store(y, x, value);
    if (value < 65535) FFull = false;
  }
  float GetPixel_ie32f(int x, int y) { return Load<float>(y, x); }
  void SetPixel_ie32f(int x, int y, float value) {
    Store(y, x, value);
    if (!(value >= 1.0f)) FFull = false;
  }
  TCMYK GetPixel_ieCMYK(int x, int y) { return Load<TCMYK>(y, x); }
  void SetPixel_ieCMYK(int x, int y, TCMYK value) { Store(y, x, value); }
  TCIELab GetPixel_ieCIELab(int x, int y) { return Load<TCIELab>(y, x); }
  void SetPixel_ieCIELab(int x, int y, TCIELab value) { Store(y, x, value); }
  TRGB GetPixel_ie24RGB(int x, int y) { return Load<TRGB>(y, x); }
  void SetPixel_ie24RGB(int x, int y, TRGB value) { Store(y, x, value); }
  TRGB* GetPixelAddr_ie24RGB(int x, int y) { return reinterpret_cast<TRGB*>(GetScanline(y)) + x; }
  TRGB48 GetPixel_ieRGB48(int x, int y) { return Load<TRGB48>(y, x); }
  void SetPixel_ieRGB48(int x, int y, TRGB48 value) {
    Store(y, x, value);
    if (value.r < 65535 || value.g < 65535 || value.b < 65535) FFull = false;
  }
  uint32_t GetPixel_ie32RGB(int x, int y) { return Load<uint32_t>(y, x); }
  void SetPixel_ie32RGB(int x, int y, uint32_t value) { Store(y, x, value); }
  // Any format as blue, green, red (ie32f clamped to 0..1).
  TRGB GetPixelAsRGB(int x, int y);

  // ---- palette (blue, green, red entries)
  TRGB* GetPaletteBuffer() override { return FPaletteLen ? FPalette.data() : nullptr; }
  int GetPaletteLen() const override { return FPaletteLen; }
  // Sets the entry count (0..256); the 256-entry buffer is kept.
  void SetPaletteLen(int count);
  TRGB GetPaletteColor(int index) const override;
  void SetPaletteColor(int index, uint32_t packedRGB) override;
  void CopyPaletteTo(TIEBaseBitmap* target) override;
  void UpdateVclPalette();
  int GetQuantizeColors() const { return FQuantizeColors; }
  void SetQuantizeColors(int count) { FQuantizeColors = count; }

  // ---- alpha channel (ie8g, 0 transparent .. 255 opaque)
  // Created on first use (filled with 255); nullptr for an alpha channel.
  TIEBitmap* GetAlphaChannel();
  bool HasAlphaChannel() const { return FAlphaChannel != nullptr; }
  // Takes alpha as this bitmap's alpha channel; the previous one is freed.
  void AttachAlphaChannel(std::unique_ptr<TIEBitmap> alpha);
  // Drops the alpha channel; with merge an ie24RGB image is first blended
  // toward background: c' = bg + round((c - bg) a / 255).
  void RemoveAlphaChannel(bool merge, TColor background);
  uint8_t GetAlpha(int x, int y);
  void SetAlpha(int x, int y, uint8_t value);
  bool GetIsAlpha() const { return FIsAlpha; }
  bool GetFull() const { return FFull; }
  void SetFull(bool full) { FFull = full; }

  // ---- whole-image tests (over each row's pixel bits, never its padding)
  void ComputeFull();
  bool IsAllZero();
  bool IsGrayscale();

  // ---- rectangles
  // Clipped copy into target: equal formats, ie1g into ie1g or ie24RGB.
  void CopyRectTo(TIEBitmap& target, int srcX, int srcY, int dstX, int dstY, int width, int height);
  // The larger of the two alpha values, clipped as CopyRectTo.
  void MergeAlphaRectTo(TIEBitmap& target, int srcX, int srcY, int dstX, int dstY, int width, int height);

  // ---- other holders
  void CopyFromVclBitmap(const TBitmap& vclBitmap);
  void CopyFromDibBitmap(TIEDibbitmap* dib);

  // ---- filling and canvas size. A value is a gray level or bit for the gray
  // formats, a float for ie32f, a TColor for the colour formats.
  void Fill(double value);
  void FillRect(int x1, int y1, int x2, int y2, double value);
  void MoveRegion(int x1, int y1, int x2, int y2, int dstX, int dstY, double value, bool fillSource);
  // Alignments: 0 left/top, 1 centre, 2 right/bottom.
  bool Resize(int newWidth, int newHeight, double background, int alphaFill, int horizontalAlign,
              int verticalAlign);

  // ---- raw form (the library's own lossless serialisation)
  int64_t GetRawSize();
  void SaveRawToStream(TStream& stream);
  // Into a block of GetRawSize() bytes.
  void SaveRawToStream(void* buffer);
  // False, with the bitmap unchanged, for anything but a complete raw form.
  bool LoadRawFromStream(TStream& stream);
  bool LoadRawFromStream(const void* buffer, int64_t size);

  // ---- settings travelling with the image
  uint8_t GetBWConversion() const { return FBWConversion; }
  void SetBWConversion(uint8_t method) { FBWConversion = method; }
  double GetRangeMin() const { return FRangeMin; }
  double GetRangeMax() const { return FRangeMax; }
  void SetRange(double rangeMin, double rangeMax) {
    FRangeMin = rangeMin;
    FRangeMax = rangeMax;
  }
  const int32_t* GetChannelOffset() const { return FChannelOffset; }
  void SetChannelOffset(int index, int32_t value) {
    if (index >= 0 && index < 4) FChannelOffset[index] = value;
  }
  bool GetChannelOffsetOn() const { return FChannelOffsetOn; }
  void SetChannelOffsetOn(bool on) { FChannelOffsetOn = on; }
  int GetContrast() const { return FContrast; }
  void SetContrast(int contrast) { FContrast = contrast; }

  // ---- drawing (iedraw.cpp). The target is ie24RGB.
  // A rectangle of this bitmap, any format, scaled into a rectangle of target:
  // value window, colour adjustments, constant transparency (255 opaque), the
  // alpha channel (useAlpha), then renderOp. tables (nullptr: none kept) keeps
  // the row addresses and maps when freeTables is false; clipRect (nullptr:
  // none) limits the target pixels written. A filter other than rfNone
  // resamples ie1g and ie24RGB sources first.
  void DrawToTIEBitmap(TIEBitmap& target, TIEDrawTables* tables, const TIERect* clipRect, int destX, int destY,
                       int destWidth, int destHeight, int srcX, int srcY, int srcWidth, int srcHeight, bool useAlpha,
                       bool repeatRows, int transparency, TResampleFilter filter, bool freeTables, uint8_t renderOp);
  void DrawToTIEBitmapSimple(TIEBitmap& target, uint8_t renderOp, TResampleFilter filter, int transparency, int destX,
                             int destY, int destWidth, int destHeight, int srcX, int srcY, int srcWidth, int srcHeight);
  // DrawToTIEBitmap into a pf24bit TBitmap (other formats are left alone),
  // which is wrapped for the call and stays the caller's.
  void DrawVclTarget(TBitmap& vclBitmap, TIEDrawTables* tables, const TIERect* clipRect, int destX, int destY,
                     int destWidth, int destHeight, int srcX, int srcY, int srcWidth, int srcHeight, bool useAlpha,
                     bool repeatRows, int transparency, TResampleFilter filter, bool freeTables, uint8_t renderOp);
  // Its short form: own tables, no clip rectangle, the alpha channel used.
  void DrawToVclBitmap(TBitmap& vclBitmap, uint8_t renderOp, TResampleFilter filter, int transparency, int destX,
                       int destY, int destWidth, int destHeight, int srcX, int srcY, int srcWidth, int srcHeight);
  // An ie1g or ie24RGB rectangle into target and its alpha channel.
  void StretchRectTo(TIEBitmap& target, int destX, int destY, int destWidth, int destHeight, int srcX, int srcY,
                     int srcWidth, int srcHeight, TResampleFilter filter, int transparency);
  // The whole bitmap into (x, y, width, height) of a canvas, resampled first
  // with filter and sent in strips; gamma other than 0 and 1 corrects it.
  void RenderToCanvas(TIECanvas& canvas, int x, int y, int width, int height, TResampleFilter filter, double gamma);

private:
  template <class T> T Load(int y, int x) {
    T v;
    std::memcpy(&v, GetScanline(y) + sizeof(T) * x, sizeof(T));
    return v;
  }
  template <class T> void Store(int y, int x, const T& v) { std::memcpy(GetScanline(y) + sizeof(T) * x, &v, sizeof(T)); }

  uint8_t* ScanlineSlow(int y);
  bool AllocateStorage();
  bool AllocAligned(int64_t size);
  bool AllocSegments();
  void FreeStorage();
  void SwapStorage(TIEBitmap& other);
  void SetGeometry(int width, int height, TIEPixelFormat format);
  // A bitmap with this one's storage settings at the given geometry, its rows
  // and palette copied from this one (min of the two sizes); nullptr on failure.
  std::unique_ptr<TIEBitmap> CopyToNewStorage(int width, int height, TIELocation location, int rowAlign);
  void TakeStorageFrom(TIEBitmap& other);
  void CopyRows(TIEBitmap& source);
  bool AllocateLike(const TIEBitmap& source, int rowAlign);
  void CopyPixelsFrom(TIEBitmap& source);
  bool LoadRaw(TStream& stream);
  bool Redimension(int width, int height, const std::function<bool(TIEBitmap&)>& sameOnAlpha);

  // Storage: at most one of these describes the pixels.
  uint8_t* FScan0 = nullptr;  // row 0 of a single block (own or lent)
  int64_t FScanStride = 0;    // bytes from one row to the next (negative: bottom-up)
  void* FRawMemory = nullptr; // the own block as allocated
  std::unique_ptr<TIEPagePopulator> FPopulator;  // its pages made ready in the background
  bool FExternalMemory = false;
  std::vector<void*> FSegments;
  int FRowsPerSegment = 0;
  std::unique_ptr<TIEFileBuffer> FFileBuffer;
  uint8_t* FLastFileRow = nullptr;
  std::vector<std::pair<int, uint8_t*>> FMappedRows;  // GetRow rows: (index, block)
  TBitmap* FVclBitmap = nullptr;
  std::unique_ptr<TBitmap> FOwnedVclBitmap;
  bool FExternalVclBitmap = false;
  TPixelFormat FVclPixelFormat = pfDevice;  // the TBitmap format the fields follow

  std::vector<TRGB> FPalette;  // 256 entries when present
  int FPaletteLen = 0;
  std::unique_ptr<TIEBitmap> FAlphaChannel;

  int FWidth = 0, FHeight = 0, FBitCount = 0, FChannelCount = 0;
  int64_t FRowLen = 0;
  TIEPixelFormat FPixelFormat = ieNull;
  bool FIsAlpha = false;
  TIELocation FLocation = ieFile;
  bool FFull = false;
  int64_t FMinFileSize = 0;
  uint8_t FBWConversion = 1;
  int FQuantizeColors = 256;
  double FRangeMin = 0, FRangeMax = 0;
  int32_t FChannelOffset[4] = {0, 0, 0, 0};
  bool FChannelOffsetOn = false;
  int FContrast = 0;
  int FRowAlign = 32;
  bool FReallocate = true;
};
