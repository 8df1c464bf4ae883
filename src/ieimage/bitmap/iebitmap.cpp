// TIEBitmap: construction, storage, row access and whole-bitmap moves.
#include "ieimage/bitmap/iebitmap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <limits>

#include "ieimage/core/iesetup.h"
#include "ieimage/core/iethreadpool.h"
#include "ieimage/proc/ieresample_workers.h"

namespace {

// Images above this many bytes go to the temporary file: the total physical
// memory / 1.3 (32 MB when unknown). Asked of the system once.
int64_t MachineThreshold() {
  static const int64_t threshold = [] {
    const int64_t total = IEGetPhysicalMemory(false);
    return total > 0 ? static_cast<int64_t>(static_cast<long double>(total) / 1.3L) : int64_t{33554432};
  }();
  return threshold;
}

bool FormatFitsVclBitmap(TIEPixelFormat f) { return f != ie32f && f != ieCMYK && f != ieRGB48 && f != ieCIELab; }

// Fresh pixel memory is zeroed by the system page by page on its first
// write, each page a trap into the system in whichever loop writes it first
// (often a serial decoder). The pages of a large block are made ready by one
// worker instead, from the top down while the writer starts: the system's
// populate call fills in many pages for one call (workers that each trapped
// on every page spent twice the processor time, and more the more of them
// there were) and keeps what a page holds, so a page the writer reaches
// first is only faulted in by the writer. The call holds the process's map
// of memory, which every thread's start and every other large allocation
// wait for: it goes in steps of 1 MiB, under a millisecond each. Where the
// system has no such call, the writer's first writes make the pages.
constexpr int64_t kPopulatedBytes = int64_t{16} << 20;
constexpr int64_t kPage = 4096;
void PopulatePages(uint8_t* first, int64_t size, const std::atomic<bool>& stop) {
  constexpr uintptr_t kStep = uintptr_t{1} << 20;
  const uintptr_t end = reinterpret_cast<uintptr_t>(first) + static_cast<uintptr_t>(size);
  for (uintptr_t at = reinterpret_cast<uintptr_t>(first) & ~uintptr_t(kPage - 1); at < end && !stop; at += kStep) {
    const uintptr_t to = std::min(at + kStep, end);
    if (::madvise(reinterpret_cast<void*>(at), to - at, MADV_POPULATE_WRITE) != 0) return;
#if defined(__x86_64__)
    // An atomic "or" of nothing into each page as well, beside which no
    // store of the writer to the same word can be lost: under a hypervisor
    // that keeps its own tables of the pages, the first write to a page
    // still costs an exit, which the writer would otherwise take (a serial
    // decoder was a third slower). Elsewhere it costs a line a page.
    const uintptr_t from = std::max(at, reinterpret_cast<uintptr_t>(first) + kPage - 1) & ~uintptr_t(kPage - 1);
    for (uintptr_t p = from; p + 8 <= to; p += kPage)
      asm volatile("lock orq $0, %0" : "+m"(*reinterpret_cast<uint64_t*>(p))::"memory");
#endif
  }
}

// Under an address-space limit no workers are started to give pages back:
// their stacks might take what the process's own allocations need.
bool AddressSpaceLimited() {
  rlimit limit{};
  return ::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

// The pages of a large block are given back by workers before the block is
// freed: one thread giving back a few hundred megabytes held the end of a
// run up for tens of milliseconds. The system then finds no pages left to
// free with the block.
void ReleasePagesInBands(void* raw) {
  const auto start = (reinterpret_cast<uintptr_t>(raw) + kPage - 1) & ~uintptr_t(kPage - 1);
  const auto end = (reinterpret_cast<uintptr_t>(raw) + ::malloc_usable_size(raw)) & ~uintptr_t(kPage - 1);
  if (end < start + kPopulatedBytes || AddressSpaceLimited()) return;
  const int workers = IEWorkersForPixels(static_cast<int64_t>(end - start) / 3);
  if (workers < 2) return;
  const int64_t step = int64_t{2} << 20, steps = static_cast<int64_t>((end - start + step - 1) / step);
  if (steps > std::numeric_limits<int>::max()) return;
  IERunBands(static_cast<int>(steps), workers, nullptr, 0, [&](int first, int count, TIEBandTicker&) {
    const uintptr_t from = start + uintptr_t(first) * step, to = std::min<uintptr_t>(from + uintptr_t(count) * step, end);
    ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
  });
}

}  // namespace

class TIEPagePopulator {
 public:
  TIEPagePopulator(uint8_t* block, int64_t size) {
    FPool.AddOrRun([this, block, size] { PopulatePages(block, size, FStop); });
  }
  // Stops the worker after its step and waits for it.
  ~TIEPagePopulator() {
    FStop = true;
    FPool.WaitAll();
  }

 private:
  std::atomic<bool> FStop{false};
  TIEThreadPool FPool;
};

TIEBitmap::TIEBitmap() : FFileBuffer(std::make_unique<TIEFileBuffer>()) {
  FMinFileSize = IEDefMinFileSize != -1 ? IEDefMinFileSize : MachineThreshold();
}

TIEBitmap::TIEBitmap(int width, int height, TIEPixelFormat format) : TIEBitmap() { Allocate(width, height, format); }

std::unique_ptr<TIEBitmap> TIEBitmap::CreateAlpha(int width, int height, TIELocation location) {
  auto alpha = std::make_unique<TIEBitmap>();
  alpha->FIsAlpha = true;
  alpha->FLocation = location == ieTBitmap ? ieMemory : location;
  if (alpha->Allocate(width, height, ie8g)) alpha->Fill(255);
  return alpha;
}

TIEBitmap::~TIEBitmap() {
  try {
    FreeImage(true);
  } catch (...) {
    // A row of a temporary file that cannot be written back goes with the file.
  }
}

// ---- geometry

int TIEBitmap::GetWidth() const { return FWidth; }
int TIEBitmap::GetHeight() const { return FHeight; }
int TIEBitmap::GetBitCount() const { return FBitCount; }
int TIEBitmap::GetChannelCount() const { return FChannelCount; }
TIEPixelFormat TIEBitmap::GetPixelFormat() const { return FPixelFormat; }
int64_t TIEBitmap::GetRowLen() const { return FRowLen; }
bool TIEBitmap::IsEmpty() const { return FWidth == 0 || FHeight == 0 || FRowLen == 0 || FBitCount == 0; }

void TIEBitmap::SetGeometry(int width, int height, TIEPixelFormat format) {
  FWidth = width;
  FHeight = height;
  FPixelFormat = format;
  const int f = format < IEPixelFormatCount ? format : 0;
  FBitCount = IEPixelFormatBits[f];
  FChannelCount = IEPixelFormatChannels[f];
  FRowLen = IEBitmapRowLen(width, FBitCount, FRowAlign);
}

// ---- row access

uint8_t* TIEBitmap::ScanlineSlow(int y) {
  if (!FSegments.empty())
    return static_cast<uint8_t*>(FSegments[static_cast<size_t>(y / FRowsPerSegment)]) +
           static_cast<int64_t>(y % FRowsPerSegment) * FRowLen;
  if (FLocation == ieFile && FFileBuffer->IsAllocated()) {
    if (y < 0 || y >= FHeight) throw EReadError("Row " + std::to_string(y) + " outside the image");
    if (FLastFileRow) {
      uint8_t* last = FLastFileRow;
      FLastFileRow = nullptr;
      FFileBuffer->UnmapBlock(last);
    }
    FLastFileRow = FFileBuffer->MapBlock(FAccess, static_cast<int64_t>(y) * FRowLen, FRowLen);
    return FLastFileRow;
  }
  if (FVclBitmap) {
    SyncFromVclBitmap();
    return FVclBitmap->Scanline(y);
  }
  return nullptr;
}

void TIEBitmap::PrepareRows(int y0, int rows) {
  const int64_t end = std::min<int64_t>(int64_t{y0} + rows, FHeight);
  y0 = std::max(y0, 0);
  rows = static_cast<int>(std::max<int64_t>(end - y0, 0));
  if (!FPopulator || !FScan0 || rows == 0) return;
  const int64_t first = FScanStride < 0 ? y0 + rows - 1 : y0;
  PopulatePages(FScan0 + FScanStride * first, int64_t{rows} * FRowLen, std::atomic<bool>{false});
}

uint8_t* TIEBitmap::GetRow(int y) {
  if (FLocation != ieFile || !FFileBuffer->IsAllocated()) return GetScanline(y);
  if (y < 0 || y >= FHeight) throw EReadError("Row " + std::to_string(y) + " outside the image");
  if (FLastFileRow) {
    uint8_t* last = FLastFileRow;
    FLastFileRow = nullptr;
    FFileBuffer->UnmapBlock(last);
  }
  uint8_t* block = FFileBuffer->MapBlock(FAccess, static_cast<int64_t>(y) * FRowLen, FRowLen);
  FMappedRows.emplace_back(y, block);
  return block;
}

void TIEBitmap::FreeRow(int y) {
  for (auto it = FMappedRows.rbegin(); it != FMappedRows.rend(); ++it)
    if (it->first == y) {
      uint8_t* block = it->second;
      FMappedRows.erase(std::next(it).base());
      FFileBuffer->UnmapBlock(block);
      return;
    }
}

void TIEBitmap::ReleaseFileRows() {
  if (FLastFileRow) {
    uint8_t* last = FLastFileRow;
    FLastFileRow = nullptr;
    FFileBuffer->UnmapBlock(last);
  }
  while (!FMappedRows.empty()) {
    uint8_t* block = FMappedRows.back().second;
    FMappedRows.pop_back();
    FFileBuffer->UnmapBlock(block);
  }
}

// ---- storage

bool TIEBitmap::AllocAligned(int64_t size) {
  if (size < 0 || static_cast<uint64_t>(size) > std::numeric_limits<size_t>::max() - 128) return false;
  void* raw = IESafeGetMem(static_cast<size_t>(size) + 128);
  if (!raw) return false;
  FRawMemory = raw;
  FScan0 = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(raw) + 63) & ~uintptr_t{63});
  FScanStride = FRowLen;
  if (size >= kPopulatedBytes) {
    // On one core, or where no worker may hold a stack, before the writer.
    if (IEResampleWorkersFor(*this) < 2 || AddressSpaceLimited())
      PopulatePages(FScan0, size, std::atomic<bool>{false});
    else
      FPopulator = std::make_unique<TIEPagePopulator>(FScan0, size);
  }
  return true;
}

bool TIEBitmap::AllocSegments() {
  for (void*& s : FSegments) IEGlobalFree(s);
  FSegments.clear();
  FRowsPerSegment = 0;
  if (!IEAllowSegments) return false;
  for (int64_t n = 4;; n *= 2) {
    const int64_t rowsPerSegment = (FHeight + n - 1) / n;
    const int64_t segmentSize = rowsPerSegment * FRowLen;
    // Never below 10 MB a segment once more than four are needed.
    if (segmentSize < 10485760 && n > 4) return false;
    const int64_t count = (FHeight + rowsPerSegment - 1) / rowsPerSegment;
    std::vector<void*> segments;
    for (int64_t i = 0; i < count; ++i) {
      void* block = IEGlobalAlloc(static_cast<size_t>(segmentSize));
      if (!block) break;
      segments.push_back(block);
    }
    if (static_cast<int64_t>(segments.size()) == count) {
      FSegments = std::move(segments);
      FRowsPerSegment = static_cast<int>(rowsPerSegment);
      return true;
    }
    for (void*& s : segments) IEGlobalFree(s);
    if (n * 2 >= FHeight) return false;
  }
}

bool TIEBitmap::AllocateStorage() {
  if (FWidth < 1 || FHeight < 1 || FPixelFormat == ieNull || FPixelFormat >= IEPixelFormatCount) return false;
  if (FLocation == ieTBitmap) {
    if (FPixelFormat == ie16g) FPixelFormat = ie8g;
    if (!FormatFitsVclBitmap(FPixelFormat)) return false;
    FRowAlign = 32;  // the rows of a TBitmap
  }
  SetGeometry(FWidth, FHeight, FPixelFormat);
  if (FRowLen <= 0 || FRowLen > std::numeric_limits<int64_t>::max() / FHeight) return false;
  const int64_t size = FRowLen * FHeight;
  if (FPixelFormat == ie8p) {
    FPalette.assign(256, TRGB{});
    FPaletteLen = 256;
  }

  if (FLocation == ieFile && size < FMinFileSize) FLocation = ieMemory;
  else if (FLocation == ieMemory && size > FMinFileSize) FLocation = ieFile;

  if (FLocation == ieFile && !FFileBuffer->AllocFile("IMG", true, size)) FLocation = ieMemory;
  if (FLocation == ieMemory && !AllocAligned(size) && !AllocSegments()) {
    if (!IEAllowFileFallback) return false;
    FLocation = ieFile;
    if (!FFileBuffer->AllocFile("IMG", true, size)) return false;
  }
  if (FLocation == ieTBitmap) {
    if (size > IEGetPhysicalMemory(false)) return false;
    try {
      if (!FVclBitmap) {
        FOwnedVclBitmap = std::make_unique<TBitmap>();
        FVclBitmap = FOwnedVclBitmap.get();
      }
      FVclBitmap->SetSize(1, 1);
      FVclBitmap->SetPixelFormat(pfDevice);
      switch (FPixelFormat) {
        case ie1g: FVclBitmap->SetPixelFormat(pf1bit); break;
        case ie8p:
        case ie8g: FVclBitmap->SetPixelFormat(pf8bit); break;
        case ie32RGB: FVclBitmap->SetPixelFormat(pf32bit); break;
        default: FVclBitmap->SetPixelFormat(pf24bit); break;
      }
      FVclBitmap->SetSize(FWidth, FHeight);
      if (FPixelFormat == ie8g) IESetGrayPalette(*FVclBitmap);
      FVclPixelFormat = FVclBitmap->PixelFormat();
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  FFull = false;
  return true;
}

bool TIEBitmap::Allocate(int width, int height, TIEPixelFormat format) {
  if (!FReallocate && width == FWidth && height == FHeight && format == FPixelFormat) return true;
  if (FExternalVclBitmap && FLocation == ieTBitmap) {
    // A lent TBitmap is kept and re-sized.
    FAlphaChannel.reset();
    FPalette.clear();
    FPaletteLen = 0;
  } else {
    FreeImage(true);
  }
  FWidth = width;
  FHeight = height;
  FPixelFormat = format;
  const bool ok = AllocateStorage();
  if (!ok) {
    FreeStorage();
    FPalette.clear();
    FPaletteLen = 0;
    FWidth = FHeight = FBitCount = FChannelCount = 0;
    FRowLen = 0;
  }
  FReallocate = false;
  return ok;
}

void TIEBitmap::FreeStorage() {
  FPopulator.reset();
  FScan0 = nullptr;
  FScanStride = 0;
  ReleaseFileRows();
  FFileBuffer->Close();
  if (FRawMemory && !FExternalMemory) {
    ReleasePagesInBands(FRawMemory);
    std::free(FRawMemory);
  }
  FRawMemory = nullptr;
  FExternalMemory = false;
  for (void*& s : FSegments) IEGlobalFree(s);
  FSegments.clear();
  FRowsPerSegment = 0;
  FOwnedVclBitmap.reset();
  FVclBitmap = nullptr;
  FExternalVclBitmap = false;
  FVclPixelFormat = pfDevice;
}

void TIEBitmap::FreeImage(bool freeAlpha) {
  if (freeAlpha) FAlphaChannel.reset();
  FPalette.clear();
  FPaletteLen = 0;
  FWidth = FHeight = FBitCount = FChannelCount = 0;
  FRowLen = 0;
  FFull = false;
  FreeStorage();
}

void TIEBitmap::SwapStorage(TIEBitmap& other) {
  std::swap(FScan0, other.FScan0);
  std::swap(FScanStride, other.FScanStride);
  std::swap(FRawMemory, other.FRawMemory);
  std::swap(FPopulator, other.FPopulator);
  std::swap(FExternalMemory, other.FExternalMemory);
  std::swap(FSegments, other.FSegments);
  std::swap(FRowsPerSegment, other.FRowsPerSegment);
  std::swap(FFileBuffer, other.FFileBuffer);
  std::swap(FLastFileRow, other.FLastFileRow);
  std::swap(FMappedRows, other.FMappedRows);
  std::swap(FVclBitmap, other.FVclBitmap);
  std::swap(FOwnedVclBitmap, other.FOwnedVclBitmap);
  std::swap(FExternalVclBitmap, other.FExternalVclBitmap);
  std::swap(FVclPixelFormat, other.FVclPixelFormat);
}

void TIEBitmap::CopyRows(TIEBitmap& source) {
  TIEAccessScope readSource(source, iedRead);
  TIEAccessScope writeThis(*this, iedWrite);
  const int rows = std::min(FHeight, source.FHeight);
  const int64_t n = std::min(FRowLen, source.FRowLen);
  for (int y = 0; y < rows; ++y) std::memcpy(GetScanline(y), source.GetScanline(y), static_cast<size_t>(n));
}

std::unique_ptr<TIEBitmap> TIEBitmap::CopyToNewStorage(int width, int height, TIELocation location, int rowAlign) {
  auto copy = std::make_unique<TIEBitmap>();
  copy->FMinFileSize = FMinFileSize;
  copy->FLocation = location;
  copy->FRowAlign = rowAlign;
  copy->FIsAlpha = FIsAlpha;
  if (!copy->Allocate(width, height, FPixelFormat)) return nullptr;
  copy->CopyRows(*this);
  if (FPaletteLen > 0) {
    copy->FPalette = FPalette;
    copy->FPaletteLen = FPaletteLen;
  }
  return copy;
}

void TIEBitmap::TakeStorageFrom(TIEBitmap& other) {
  FreeStorage();
  SwapStorage(other);
  FWidth = other.FWidth;
  FHeight = other.FHeight;
  FBitCount = other.FBitCount;
  FChannelCount = other.FChannelCount;
  FRowLen = other.FRowLen;
  FPixelFormat = other.FPixelFormat;
  FLocation = other.FLocation;
  FRowAlign = other.FRowAlign;
  FPalette = std::move(other.FPalette);
  FPaletteLen = other.FPaletteLen;
}

bool TIEBitmap::SetWidth(int width) {
  return width == FWidth || Redimension(width, FHeight, [width](TIEBitmap& a) { return a.SetWidth(width); });
}

bool TIEBitmap::SetHeight(int height) {
  return height == FHeight || Redimension(FWidth, height, [height](TIEBitmap& a) { return a.SetHeight(height); });
}

// The alpha channel gets the same change (sameOnAlpha); the new storage is
// made and filled before anything is given up.
bool TIEBitmap::Redimension(int width, int height, const std::function<bool(TIEBitmap&)>& sameOnAlpha) {
  if (FLocation == ieTBitmap && FVclBitmap) {
    if (FAlphaChannel && !sameOnAlpha(*FAlphaChannel)) return false;
    try {
      FVclBitmap->SetSize(width, height);
    } catch (const std::bad_alloc&) {
      return false;
    }
    SyncFromVclBitmap();
    FFull = false;
    return true;
  }
  if (IsEmpty()) {
    if (FAlphaChannel) sameOnAlpha(*FAlphaChannel);
    FWidth = width;
    FHeight = height;
    return true;
  }
  auto copy = CopyToNewStorage(width, height, FLocation, FRowAlign);
  if (!copy) return false;
  if (FAlphaChannel && !sameOnAlpha(*FAlphaChannel)) return false;
  TakeStorageFrom(*copy);
  FFull = false;
  return true;
}

bool TIEBitmap::SetRowAlign(int bits) {
  if (bits == FRowAlign) return true;
  if (bits < 8 || bits % 8 != 0) return false;
  if (FLocation == ieTBitmap) return false;  // TBitmap rows are 32-bit aligned
  FReallocate = true;
  if (IsEmpty()) {
    FRowAlign = bits;
    return true;
  }
  auto copy = CopyToNewStorage(FWidth, FHeight, FLocation, bits);
  if (!copy) return false;
  TakeStorageFrom(*copy);
  return true;
}

bool TIEBitmap::SetLocation(TIELocation location) {
  if (location == FLocation) return true;
  // ie16g would become ie8g there, and its rows would be copied as they stand.
  if (location == ieTBitmap && (!FormatFitsVclBitmap(FPixelFormat) || FPixelFormat == ie16g)) return false;
  FReallocate = true;
  if (IsEmpty()) {
    FLocation = location;
    return true;
  }
  auto copy = CopyToNewStorage(FWidth, FHeight, location, location == ieTBitmap ? 32 : FRowAlign);
  if (!copy) return false;
  TakeStorageFrom(*copy);
  UpdateVclPalette();
  return true;
}

// ---- wrapping outside pixels

void TIEBitmap::EncapsulateMemory(void* buffer, int width, int height, TIEPixelFormat format, bool freeOld,
                                  bool topDown) {
  FreeImage(freeOld);
  if (!buffer || width < 1 || height < 1 || format == ieNull || format >= IEPixelFormatCount) return;
  SetGeometry(width, height, format);
  FLocation = ieMemory;
  FExternalMemory = true;
  FRawMemory = buffer;
  auto* base = static_cast<uint8_t*>(buffer);
  FScan0 = topDown ? base : base + FRowLen * (height - 1);
  FScanStride = topDown ? FRowLen : -FRowLen;
  if (format == ie8p) {
    FPalette.assign(256, TRGB{});
    FPaletteLen = 256;
  }
}

void TIEBitmap::TakeMemory(void* buffer, int width, int height, TIEPixelFormat format) {
  FreeImage(true);
  FRowAlign = 32;
  EncapsulateMemory(buffer, width, height, format, true, true);
  if (FRawMemory) FExternalMemory = false;
  else std::free(buffer);
}

namespace {
bool RowsReadable(TPixelFormat f) { return f == pf1bit || f == pf8bit || f == pf24bit || f == pf32bit; }
}  // namespace

void TIEBitmap::EncapsulateVclBitmap(TBitmap* vclBitmap, bool freeOld) {
  if (vclBitmap && !RowsReadable(vclBitmap->PixelFormat())) return;
  if (vclBitmap && vclBitmap == FVclBitmap && vclBitmap->Width() == FWidth && vclBitmap->Height() == FHeight &&
      vclBitmap->PixelFormat() == FVclPixelFormat)
    return;
  FreeImage(freeOld);
  if (!vclBitmap) return;
  FVclBitmap = vclBitmap;
  FExternalVclBitmap = true;
  FLocation = ieTBitmap;
  FRowAlign = 32;
  SyncFromVclBitmap();
}

void TIEBitmap::SyncFromVclBitmap() {
  if (FLocation != ieTBitmap || !FVclBitmap) return;
  // Rows of other layouts would be shorter than the format they are read as.
  if (!RowsReadable(FVclBitmap->PixelFormat())) FVclBitmap->SetPixelFormat(pf24bit);
  const TBitmap& v = *FVclBitmap;
  if (v.Width() == FWidth && v.Height() == FHeight && v.PixelFormat() == FVclPixelFormat) return;
  TIEPixelFormat format;
  switch (v.PixelFormat()) {
    case pf1bit: format = ie1g; break;
    case pf8bit: format = FIsAlpha || IEHasGrayPalette(v) ? ie8g : ie8p; break;
    case pf32bit: format = ie32RGB; break;
    default: format = ie24RGB; break;
  }
  FVclPixelFormat = v.PixelFormat();
  SetGeometry(v.Width(), v.Height(), format);
  FRowLen = v.RowLen();
  if (FAlphaChannel && (FAlphaChannel->FWidth != FWidth || FAlphaChannel->FHeight != FHeight))
    FAlphaChannel->Allocate(FWidth, FHeight, ie8g);
  if (format == ie8p) {
    if (FPalette.size() != 256) FPalette.assign(256, TRGB{});
    FPaletteLen = 256;
    IECopyVclPalette(v, *this);
  }
}

TBitmap* TIEBitmap::GetVclBitmap() {
  if (!SetLocation(ieTBitmap)) return nullptr;
  return FVclBitmap;
}

// ---- whole-bitmap copies

bool TIEBitmap::AllocateLike(const TIEBitmap& source, int rowAlign) {
  if (FLocation == ieTBitmap) return Allocate(source.FWidth, source.FHeight, source.FPixelFormat);
  FreeImage(true);
  FRowAlign = rowAlign;
  FWidth = source.FWidth;
  FHeight = source.FHeight;
  FPixelFormat = source.FPixelFormat;
  if (AllocateStorage()) return true;
  FreeImage(true);
  return false;
}

void TIEBitmap::CopyPixelsFrom(TIEBitmap& source) {
  if (FLocation == ieFile && source.FLocation == ieFile && FFileBuffer->IsAllocated() &&
      source.FFileBuffer->IsAllocated() && FRowLen == source.FRowLen && FHeight == source.FHeight) {
    // File to file: the bytes move in 1 MB pieces, no row is mapped.
    ReleaseFileRows();
    source.ReleaseFileRows();
    source.FFileBuffer->CopyTo(*FFileBuffer, 0, FRowLen * FHeight);
  } else {
    CopyRows(source);
  }
}

void TIEBitmap::Assign(TIEBaseBitmap* source) {
  auto* src = dynamic_cast<TIEBitmap*>(source);
  if (!src || src == this) return;
  FReallocate = true;
  if (FLocation == ieTBitmap && src->IsEmpty()) return;
  if (!AllocateLike(*src, src->FRowAlign)) return;
  FReallocate = true;
  if (FLocation == ieTBitmap) FFull = src->FFull;
  CopyPixelsFrom(*src);
  if (!FIsAlpha) {
    if (src->FAlphaChannel) GetAlphaChannel()->Assign(src->FAlphaChannel.get());
    else RemoveAlphaChannel(false, 0);
  }
  src->CopyPaletteTo(this);
  FBWConversion = src->FBWConversion;
}

void TIEBitmap::AssignImage(TIEBitmap& source) {
  if (&source == this || source.IsEmpty()) return;
  std::unique_ptr<TIEBitmap> alpha = std::move(FAlphaChannel);
  FReallocate = true;
  if (AllocateLike(source, FRowAlign)) {
    CopyPixelsFrom(source);
    source.CopyPaletteTo(this);
    FFull = false;
  }
  FReallocate = true;
  FAlphaChannel = std::move(alpha);
}

void TIEBitmap::TakeImage(TIEBitmap& source) {
  if (&source == this || source.IsEmpty()) return;
  const bool ownStorage = FLocation != ieTBitmap && source.FLocation != ieTBitmap && !FExternalMemory &&
                          !source.FExternalMemory && !source.FVclBitmap;
  if (!ownStorage || source.FRowAlign != FRowAlign || source.FMinFileSize != FMinFileSize) return AssignImage(source);
  source.ReleaseFileRows();
  TakeStorageFrom(source);  // the alpha channel stays
  FFull = false;
  FReallocate = true;
  source.FreeImage(false);
}

void TIEBitmap::AssignTaking(TIEBitmap& source) {
  if (&source == this) return;
  // A lent TBitmap is kept and re-sized, and lent memory stays its owner's.
  const bool movable = FLocation != ieTBitmap && source.FLocation != ieTBitmap && !source.FExternalMemory &&
                       !source.FVclBitmap && source.FMinFileSize == FMinFileSize && !source.IsEmpty();
  if (!movable) return Assign(&source);
  std::unique_ptr<TIEBitmap> alpha = std::move(source.FAlphaChannel);
  source.ReleaseFileRows();
  TakeStorageFrom(source);
  // What Assign leaves: the full flags are worked out again when asked for.
  FFull = false;
  FReallocate = true;
  FBWConversion = source.FBWConversion;
  if (!FIsAlpha) {
    FAlphaChannel = std::move(alpha);
    if (FAlphaChannel) FAlphaChannel->FFull = false;
  }
  source.FreeImage(true);
}

void TIEBitmap::MoveContentTo(TIEBitmap& target) {
  if (&target == this) return;
  target.FreeImage(true);
  target.SwapStorage(*this);  // this gets the target's fresh, empty storage
  target.FWidth = FWidth;
  target.FHeight = FHeight;
  target.FBitCount = FBitCount;
  target.FChannelCount = FChannelCount;
  target.FRowLen = FRowLen;
  target.FPixelFormat = FPixelFormat;
  target.FPalette = std::move(FPalette);
  target.FPaletteLen = FPaletteLen;
  target.FAlphaChannel = std::move(FAlphaChannel);
  target.FIsAlpha = FIsAlpha;
  target.FLocation = FLocation;
  target.FFull = FFull;
  target.FBWConversion = FBWConversion;
  target.FRowAlign = FRowAlign;
  FPalette.clear();
  FPaletteLen = 0;
  FWidth = FHeight = FBitCount = FChannelCount = 0;
  FRowLen = 0;
  FPixelFormat = ieNull;
  FFull = false;
  FReallocate = true;
}
