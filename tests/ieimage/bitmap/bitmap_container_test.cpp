// The pixel container: formats, storage in memory, row segments, the temporary
// file and a plain TBitmap, fall-backs, moves and copies between them.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/iesetup.h"
#include "waitfor.h"

namespace bitmap_container_test {

namespace {

// Restores the process-wide settings a test changes.
class BitmapStorage : public ::testing::Test {
protected:
  void TearDown() override {
    IEAllocHook = nullptr;
    IEAllowSegments = true;
    IEAllowFileFallback = true;
    IETempFolder.clear();
  }
  // Refuses every block of at least gLimit bytes.
  static inline size_t gLimit = 0;
  static void* RefuseLarge(size_t size) { return size >= gLimit ? nullptr : std::malloc(size); }
  static void RefuseFrom(size_t limit) {
    gLimit = limit;
    IEAllocHook = RefuseLarge;
  }
};

enum class Storage { Memory, Segments, File, VclBitmap };
const char* Name(Storage s) {
  switch (s) {
    case Storage::Memory: return "memory";
    case Storage::Segments: return "segments";
    case Storage::File: return "file";
    default: return "TBitmap";
  }
}

constexpr TIEPixelFormat kFormats[] = {ie1g, ie8p, ie8g, ie16g, ie24RGB, ie32f, ieCMYK, ieRGB48, ieCIELab, ie32RGB};
bool FitsVcl(TIEPixelFormat f) { return f == ie1g || f == ie8p || f == ie8g || f == ie24RGB || f == ie32RGB; }

// Allocates a bitmap in the chosen storage; segments are forced by refusing
// the one block (the caller restores IEAllocHook).
std::unique_ptr<TIEBitmap> Make(Storage storage, int w, int h, TIEPixelFormat f) {
  auto b = std::make_unique<TIEBitmap>();
  switch (storage) {
    case Storage::Memory:
      b->SetMinFileSize(int64_t{1} << 40);
      b->SetLocation(ieMemory);
      break;
    case Storage::Segments: {
      b->SetMinFileSize(int64_t{1} << 40);
      b->SetLocation(ieMemory);
      const int64_t size = IEBitmapRowLen(w, IEPixelFormatBits[f], 32) * h;
      static size_t limit;
      limit = static_cast<size_t>(size);
      IEAllocHook = [](size_t n) -> void* { return n >= limit ? nullptr : std::malloc(n); };
      break;
    }
    case Storage::File:
      b->SetMinFileSize(0);
      b->SetLocation(ieFile);
      break;
    case Storage::VclBitmap: b->SetLocation(ieTBitmap); break;
  }
  EXPECT_TRUE(b->Allocate(w, h, f)) << Name(storage) << " " << int(f);
  IEAllocHook = nullptr;
  return b;
}

// Every byte of every row (padding included) from a pattern of the row and the seed.
void Paint(TIEBitmap& b, int seed) {
  TIEAccessScope write(b, iedWrite);
  for (int y = 0; y < b.GetHeight(); ++y) {
    uint8_t* row = b.GetScanline(y);
    for (int64_t i = 0; i < b.GetRowLen(); ++i) row[i] = static_cast<uint8_t>(seed + 31 * y + 7 * i);
  }
}

std::vector<uint8_t> Rows(TIEBitmap& b) {
  std::vector<uint8_t> out;
  TIEAccessScope read(b, iedRead);
  for (int y = 0; y < b.GetHeight(); ++y) {
    const uint8_t* row = b.GetScanline(y);
    out.insert(out.end(), row, row + b.GetRowLen());
  }
  return out;
}

int64_t PeakRssKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6));
  return -1;
}

}  // namespace

TEST_F(BitmapStorage, EveryFormatInEveryStorageKeepsItsRows) {
  for (Storage s : {Storage::Memory, Storage::Segments, Storage::File, Storage::VclBitmap})
    for (TIEPixelFormat f : kFormats) {
      if (s == Storage::VclBitmap && !FitsVcl(f)) continue;
      SCOPED_TRACE(std::string(Name(s)) + " format " + std::to_string(f));
      auto b = Make(s, 37, 23, f);
      EXPECT_EQ(b->GetPixelFormat(), f);
      EXPECT_EQ(b->GetBitCount(), IEPixelFormatBits[f]);
      EXPECT_EQ(b->GetChannelCount(), IEPixelFormatChannels[f]);
      EXPECT_EQ(b->GetRowLen(), IEBitmapRowLen(37, IEPixelFormatBits[f], 32));
      EXPECT_EQ(b->GetLocation(), s == Storage::File ? ieFile : s == Storage::VclBitmap ? ieTBitmap : ieMemory);
      EXPECT_EQ(b->GetSegmentCount(), s == Storage::Segments ? 4 : 0);
      EXPECT_EQ(b->GetPaletteLen(), f == ie8p ? 256 : 0);
      Paint(*b, f);
      const auto rows = Rows(*b);
      EXPECT_EQ(Rows(*b), rows);
      // Copies and moves into each other storage give the same bytes.
      for (Storage t : {Storage::Memory, Storage::Segments, Storage::File}) {
        SCOPED_TRACE(std::string("to ") + Name(t));
        auto copy = Make(t, 1, 1, ie8g);
        if (t == Storage::Segments) RefuseFrom(static_cast<size_t>(rows.size()));
        copy->Assign(b.get());
        IEAllocHook = nullptr;
        EXPECT_EQ(copy->GetSegmentCount(), t == Storage::Segments ? 4 : 0);
        EXPECT_EQ(copy->GetPixelFormat(), f);
        EXPECT_EQ(Rows(*copy), rows);
        TIEBitmap moved;
        copy->MoveContentTo(moved);
        EXPECT_TRUE(copy->IsEmpty());
        EXPECT_EQ(copy->GetPixelFormat(), ieNull);
        EXPECT_EQ(Rows(moved), rows);
      }
    }
}

TEST_F(BitmapStorage, SetLocationMovesTheSameBytes) {
  for (TIEPixelFormat f : kFormats) {
    SCOPED_TRACE(int(f));
    auto b = Make(Storage::Memory, 19, 7, f);
    Paint(*b, 3);
    const auto rows = Rows(*b);
    b->SetMinFileSize(0);
    ASSERT_TRUE(b->SetLocation(ieFile));
    EXPECT_EQ(b->GetLocation(), ieFile);
    EXPECT_EQ(Rows(*b), rows);
    b->SetMinFileSize(int64_t{1} << 40);
    ASSERT_TRUE(b->SetLocation(ieMemory));
    EXPECT_EQ(b->GetLocation(), ieMemory);
    EXPECT_EQ(Rows(*b), rows);
    // The plain bitmap cannot hold every format: refused with the content kept.
    EXPECT_EQ(b->SetLocation(ieTBitmap), FitsVcl(f));
    EXPECT_EQ(b->GetLocation(), FitsVcl(f) ? ieTBitmap : ieMemory);
    EXPECT_EQ(b->GetPixelFormat(), f);
    EXPECT_EQ(Rows(*b), rows);
  }
}

TEST_F(BitmapStorage, AllocationEdges) {
  TIEBitmap b;
  EXPECT_FALSE(b.Allocate(0, 10, ie24RGB));
  EXPECT_EQ(b.GetWidth(), 0);
  EXPECT_EQ(b.GetHeight(), 0);
  EXPECT_FALSE(b.Allocate(10, 10, ieNull));
  EXPECT_FALSE(b.Allocate(-5, 10, ie8g));
  // Rows beyond 64-bit sizes are refused, not wrapped.
  EXPECT_FALSE(b.Allocate(2147483647, 2147483647, ieRGB48));
  EXPECT_TRUE(b.IsEmpty());

  // The same geometry again does no work: the content stays.
  ASSERT_TRUE(b.Allocate(5, 5, ie8g));
  b.Fill(77);
  ASSERT_TRUE(b.Allocate(5, 5, ie8g));
  EXPECT_EQ(b.GetPixel_ie8(4, 4), 77);

  struct RowCase {
    int width;
    TIEPixelFormat format;
    int align;
    int64_t rowLen;
  } rows[] = {{1, ie1g, 32, 4}, {3, ie24RGB, 32, 12}, {5, ie16g, 32, 12}, {3, ie24RGB, 8, 9}, {3, ieRGB48, 64, 24}};
  for (const auto& c : rows) {
    TIEBitmap r;
    ASSERT_TRUE(r.SetRowAlign(c.align));
    ASSERT_TRUE(r.Allocate(c.width, 2, c.format));
    EXPECT_EQ(r.GetRowLen(), c.rowLen) << c.width << " " << int(c.format) << " " << c.align;
  }
  EXPECT_FALSE(b.SetRowAlign(12));
  EXPECT_FALSE(b.SetRowAlign(0));
}

// Page faults of the calling thread so far.
long PageFaultsOfThisThread() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

// Whether every page of a block is in memory.
bool Resident(const uint8_t* block, int64_t size) {
  const auto start = reinterpret_cast<uintptr_t>(block) & ~uintptr_t{4095};
  const size_t length = size_t(reinterpret_cast<uintptr_t>(block) + size - start);
  std::vector<unsigned char> pages((length + 4095) / 4096);
  return ::mincore(reinterpret_cast<void*>(start), length, pages.data()) == 0 &&
         std::all_of(pages.begin(), pages.end(), [](unsigned char p) { return (p & 1) != 0; });
}

// Whether this system can make pages ready ahead of their first write.
bool SystemPopulates() {
  void* probe = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  const bool populates = probe != MAP_FAILED && ::madvise(probe, 4096, MADV_POPULATE_WRITE) == 0;
  if (probe != MAP_FAILED) ::munmap(probe, 4096);
  return populates;
}

// A large block's pages are made ready by a worker while its writer starts:
// rows written at once, from the top and from the bottom, keep their bytes;
// a bitmap freed, handed over or reallocated at once neither hangs nor
// loses rows. Once they are ready, its rows are written without page faults.
TEST_F(BitmapStorage, RowsWrittenWhilePagesAreMadeReadyKeepTheirBytes) {
  constexpr int kW = 4096, kH = 4096;  // 48 MiB of ie24RGB, above the threshold of readied pages
  auto pattern = [](int y) { return static_cast<uint8_t>(y * 7 + 3); };
  auto b = Make(Storage::Memory, kW, kH, ie24RGB);
  ASSERT_EQ(b->GetRowLen(), int64_t{kW} * 3);
  for (int i = 0; i < kH / 2; ++i)
    for (const int y : {i, kH - 1 - i}) std::memset(b->GetScanline(y), pattern(y), static_cast<size_t>(kW) * 3);
  TIEBitmap taken;
  taken.Assign(b.get());
  // Every byte: the worker writes into the first word of each page as the rows are written.
  std::vector<uint8_t> expected(static_cast<size_t>(kW) * 3);
  for (TIEBitmap* image : {b.get(), &taken})
    for (int y = 0; y < kH; ++y) {
      std::fill(expected.begin(), expected.end(), pattern(y));
      ASSERT_EQ(std::memcmp(image->GetScanline(y), expected.data(), expected.size()), 0) << y;
    }
  for (int round = 0; round < 3; ++round) {
    TIEBitmap fresh;
    fresh.SetMinFileSize(int64_t{1} << 40);
    ASSERT_TRUE(fresh.Allocate(kW, kH, ie24RGB));
    ASSERT_TRUE(fresh.Allocate(kW, kH + round + 1, ie24RGB));
  }

  if (!SystemPopulates()) GTEST_SKIP() << "this system cannot make pages ready ahead: the rows' writes make them";
  auto ready = Make(Storage::Memory, kW, kH, ie24RGB);
  const int64_t size = ready->GetRowLen() * kH;
  ASSERT_TRUE(WaitFor([&] { return Resident(ready->GetScanline(0), size); }));
  const long faultsBefore = PageFaultsOfThisThread();
  for (int y = 0; y < kH; ++y) std::memset(ready->GetScanline(y), pattern(y), static_cast<size_t>(kW) * 3);
  // The sanitizers' shadow of the rows (a byte for every eight) is made
  // by these writes, not by the bitmap.
  const int64_t shadow = std::getenv("MORVANE_SANITIZED") ? size / 8 / 4096 + 16 : 0;
  EXPECT_LT(PageFaultsOfThisThread() - faultsBefore, size / 4096 / 20 + shadow) << "of " << size / 4096 << " pages";
}

// A writer of a band prepares its pages itself while the worker makes the
// others ready from the top: the band is in memory when the call returns, the
// rows already written there keep their bytes, and its other rows are written
// without page faults; a band outside the bitmap or of a small one is nothing.
TEST_F(BitmapStorage, ABandPreparedByItsWriterIsReadyAndKeepsItsRows) {
  if (!SystemPopulates()) GTEST_SKIP() << "this system cannot make pages ready ahead: the rows' writes make them";
  constexpr int kW = 4096, kH = 4096, kBand = 128;  // 48 MiB of ie24RGB
  auto b = Make(Storage::Memory, kW, kH, ie24RGB);
  const int64_t rowLen = b->GetRowLen();
  const int y0 = kH - kBand - 5;  // near the end, where the worker comes last
  std::memset(b->GetScanline(y0), 0x5A, static_cast<size_t>(rowLen));
  b->PrepareRows(y0, kBand);
  EXPECT_TRUE(Resident(b->GetScanline(y0), rowLen * kBand));
  const std::vector<uint8_t> first(static_cast<size_t>(rowLen), 0x5A);
  EXPECT_EQ(std::memcmp(b->GetScanline(y0), first.data(), first.size()), 0);
  const long faultsBefore = PageFaultsOfThisThread();
  for (int y = y0 + 1; y < y0 + kBand; ++y) std::memset(b->GetScanline(y), y & 255, static_cast<size_t>(rowLen));
  const int64_t shadow = std::getenv("MORVANE_SANITIZED") ? rowLen * kBand / 8 / 4096 + 16 : 0;
  EXPECT_LT(PageFaultsOfThisThread() - faultsBefore, rowLen * kBand / 4096 / 20 + shadow);
  b->PrepareRows(kH - 2, kBand);  // cut at the last row
  b->PrepareRows(-kBand, kBand);
  auto small = Make(Storage::Memory, 64, 64, ie24RGB);
  small->PrepareRows(0, 64);
  EXPECT_EQ(std::memcmp(b->GetScanline(y0), first.data(), first.size()), 0);
}

TEST_F(BitmapStorage, MemoryThresholdChoosesTheLocation) {
  struct Case {
    TIELocation requested;
    int64_t threshold;
    TIELocation result;
  } cases[] = {
      {ieFile, int64_t{1} << 40, ieMemory},  // a new bitmap's preference is only that
      {ieMemory, 1000, ieFile},
      {ieFile, 1000, ieFile},
      {ieMemory, 30000, ieMemory},  // 100 x 100 ie24RGB is exactly 30000 bytes: unchanged
      {ieFile, 30000, ieFile},
  };
  for (const auto& c : cases) {
    TIEBitmap b;
    b.SetMinFileSize(c.threshold);
    b.SetLocation(c.requested);
    ASSERT_TRUE(b.Allocate(100, 100, ie24RGB));
    EXPECT_EQ(b.GetLocation(), c.result) << int(c.requested) << " " << c.threshold;
  }
  TIEBitmap fresh;
  EXPECT_EQ(fresh.GetLocation(), ieFile);
  ASSERT_TRUE(fresh.Allocate(100, 100, ie24RGB));
  EXPECT_EQ(fresh.GetLocation(), ieMemory);
  EXPECT_GT(fresh.GetMinFileSize(), 0);
}

TEST_F(BitmapStorage, FallBacksWhenMemoryIsRefused) {
  // 100 rows of 1000 bytes. No block of 100,000: four segments of 25 rows.
  RefuseFrom(100000);
  TIEBitmap seg;
  seg.SetMinFileSize(int64_t{1} << 40);
  seg.SetLocation(ieMemory);
  ASSERT_TRUE(seg.Allocate(1000, 100, ie8g));
  EXPECT_EQ(seg.GetSegmentCount(), 4);
  EXPECT_EQ(seg.GetLocation(), ieMemory);
  Paint(seg, 2);
  EXPECT_EQ(seg.GetScanline(60)[5], static_cast<uint8_t>(2 + 31 * 60 + 7 * 5));
  // Four segments refused too: eight would be below 10 MB each, so the
  // temporary file follows.
  RefuseFrom(20000);
  TIEBitmap file;
  file.SetMinFileSize(int64_t{1} << 40);
  file.SetLocation(ieMemory);
  ASSERT_TRUE(file.Allocate(1000, 100, ie8g));
  EXPECT_EQ(file.GetSegmentCount(), 0);
  EXPECT_EQ(file.GetLocation(), ieFile);
  Paint(file, 1);
  EXPECT_EQ(file.GetScanline(99)[999], static_cast<uint8_t>(1 + 31 * 99 + 7 * 999));
  // Without segments and without the file fall-back the allocation fails.
  IEAllowSegments = false;
  IEAllowFileFallback = false;
  TIEBitmap none;
  none.SetMinFileSize(int64_t{1} << 40);
  none.SetLocation(ieMemory);
  EXPECT_FALSE(none.Allocate(1000, 100, ie8g));
  EXPECT_TRUE(none.IsEmpty());
}

TEST_F(BitmapStorage, FailedReallocationKeepsTheContent) {
  auto b = Make(Storage::Memory, 50, 40, ie24RGB);
  Paint(*b, 9);
  const auto rows = Rows(*b);
  b->GetAlphaChannel()->Fill(128);
  RefuseFrom(1);  // nothing can be had any more
  IEAllowSegments = false;
  IEAllowFileFallback = false;
  EXPECT_FALSE(b->SetWidth(60));
  EXPECT_FALSE(b->SetHeight(10));
  EXPECT_FALSE(b->SetRowAlign(8));
  b->SetMinFileSize(0);
  IETempFolder = "/nonexistent-morvane-folder";
  EXPECT_FALSE(b->SetLocation(ieFile));
  IEAllocHook = nullptr;
  EXPECT_EQ(b->GetWidth(), 50);
  EXPECT_EQ(b->GetHeight(), 40);
  EXPECT_EQ(b->GetRowAlign(), 32);
  EXPECT_EQ(b->GetLocation(), ieMemory);
  EXPECT_EQ(Rows(*b), rows);
  EXPECT_EQ(b->GetAlpha(49, 39), 128);
}

TEST_F(BitmapStorage, ResizingKeepsTopLeftAndTheAlphaFollows) {
  for (Storage s : {Storage::Memory, Storage::File, Storage::VclBitmap}) {
    SCOPED_TRACE(Name(s));
    auto b = Make(s, 4, 3, ie8g);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) b->SetPixel_ie8(x, y, static_cast<uint8_t>(10 * y + x));
    b->SetAlpha(1, 1, 50);
    ASSERT_TRUE(b->SetWidth(2));
    ASSERT_TRUE(b->SetHeight(5));
    EXPECT_EQ(b->GetWidth(), 2);
    EXPECT_EQ(b->GetHeight(), 5);
    EXPECT_FALSE(b->GetFull());
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 2; ++x) EXPECT_EQ(b->GetPixel_ie8(x, y), 10 * y + x);
    TIEBitmap* alpha = b->GetAlphaChannel();
    EXPECT_EQ(alpha->GetWidth(), 2);
    EXPECT_EQ(alpha->GetHeight(), 5);
    EXPECT_EQ(b->GetAlpha(1, 1), 50);
  }
}

TEST_F(BitmapStorage, RowAlignmentKeepsThePixels) {
  auto b = Make(Storage::File, 5, 4, ie24RGB);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) b->SetPixel_ie24RGB(x, y, TRGB{uint8_t(x), uint8_t(y), 7});
  ASSERT_TRUE(b->SetRowAlign(8));
  EXPECT_EQ(b->GetRowLen(), 15);
  EXPECT_EQ(b->GetLocation(), ieFile);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(b->GetPixel_ie24RGB(x, y), (TRGB{uint8_t(x), uint8_t(y), 7}));
}

TEST_F(BitmapStorage, FileRowsFollowTheAccess) {
  auto b = Make(Storage::File, 8, 4, ie8g);
  b->Fill(0);
  b->GetScanline(0)[0] = 11;
  b->GetScanline(1);  // row 0 written back
  EXPECT_EQ(b->GetScanline(0)[0], 11);
  b->SetAccess(iedRead);
  b->GetScanline(0)[0] = 22;
  b->GetScanline(1);  // read only: the change is lost
  EXPECT_EQ(b->GetScanline(0)[0], 11);
  b->SetAccess(iedRead | iedWrite);
  uint8_t* r1 = b->GetRow(1);
  uint8_t* r2 = b->GetRow(2);
  r1[0] = 1;
  r2[0] = 2;  // both stay valid together
  EXPECT_EQ(r1[0], 1);
  b->FreeRow(3);  // never mapped: nothing
  b->FreeRow(1);
  b->FreeRow(2);
  EXPECT_EQ(b->GetScanline(1)[0], 1);
  EXPECT_EQ(b->GetScanline(2)[0], 2);
  EXPECT_THROW(b->GetScanline(4), EReadError);
}

TEST_F(BitmapStorage, EncapsulatedMemory) {
  // Three rows of 4 bytes: 0x00.., 0x10.., 0x20.. in memory order.
  std::vector<uint8_t> buffer = {0, 1, 2, 3, 16, 17, 18, 19, 32, 33, 34, 35};
  TIEBitmap top;
  top.EncapsulateMemory(buffer.data(), 4, 3, ie8g, true, true);
  EXPECT_EQ(top.GetScanline(0), buffer.data());
  EXPECT_EQ(top.GetPixel_ie8(1, 2), 33);
  TIEBitmap bottom;
  bottom.EncapsulateMemory(buffer.data(), 4, 3, ie8g, true, false);
  EXPECT_EQ(bottom.GetScanline(0), buffer.data() + 8);
  EXPECT_EQ(bottom.GetPixel_ie8(1, 2), 1);
  TIEBitmap pal;
  pal.EncapsulateMemory(buffer.data(), 4, 3, ie8p, true, true);
  EXPECT_EQ(pal.GetPaletteLen(), 256);
  // The buffer is the caller's: freeing the image leaves it alone.
  top.FreeImage(true);
  bottom.Allocate(2, 2, ie8g);
  EXPECT_EQ(buffer[5], 17);
}

TEST_F(BitmapStorage, PlainBitmapLocation) {
  TIEBitmap b;
  b.SetLocation(ieTBitmap);
  ASSERT_TRUE(b.Allocate(6, 2, ie16g));
  EXPECT_EQ(b.GetPixelFormat(), ie8g);  // ie16g silently becomes ie8g
  EXPECT_TRUE(IEHasGrayPalette(*b.GetVclBitmap()));
  EXPECT_FALSE(b.Allocate(6, 2, ieCMYK));
  ASSERT_TRUE(b.Allocate(6, 2, ie24RGB));
  TBitmap* v = b.GetVclBitmap();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->PixelFormat(), pf24bit);
  b.SetPixel_ie24RGB(5, 1, TRGB{1, 2, 3});
  EXPECT_EQ(v->Scanline(1)[15], 1);
  // A lent TBitmap is wrapped, read back when it changes, and never freed.
  TBitmap lent(3, 3, pf8bit);
  IESetGrayPalette(lent);
  lent.Scanline(2)[2] = 99;
  TIEBitmap wrap;
  wrap.EncapsulateVclBitmap(&lent, true);
  EXPECT_EQ(wrap.GetPixelFormat(), ie8g);
  EXPECT_EQ(wrap.GetPixel_ie8(2, 2), 99);
  lent.SetSize(5, 4);
  wrap.SyncFromVclBitmap();
  EXPECT_EQ(wrap.GetWidth(), 5);
  EXPECT_EQ(wrap.GetHeight(), 4);
  EXPECT_EQ(wrap.GetPixel_ie8(2, 2), 99);
  // Switched to a layout whose rows are shorter than a 24-bit row: not read as one.
  lent.SetPixelFormat(pf16bit);
  wrap.SyncFromVclBitmap();
  EXPECT_EQ(wrap.GetPixelFormat(), ie24RGB);
  EXPECT_GE(wrap.GetRowLen(), 3 * wrap.GetWidth());
  wrap.FreeImage(true);
  EXPECT_EQ(lent.Width(), 5);
  TBitmap fourBit(4, 4, pf4bit);
  TIEBitmap refused;
  refused.EncapsulateVclBitmap(&fourBit, true);
  EXPECT_TRUE(refused.IsEmpty());
}

TEST_F(BitmapStorage, AssignCopiesPaletteAlphaAndSettings) {
  auto src = Make(Storage::File, 7, 5, ie8p);
  Paint(*src, 5);
  src->SetPaletteColor(3, 0x112233);
  src->GetAlphaChannel()->Fill(9);
  src->SetBWConversion(0);
  auto dst = Make(Storage::File, 2, 2, ie24RGB);
  dst->Assign(src.get());
  EXPECT_EQ(dst->GetLocation(), ieFile);
  EXPECT_EQ(Rows(*dst), Rows(*src));
  EXPECT_EQ(dst->GetPaletteColor(3), (TRGB{0x33, 0x22, 0x11}));
  EXPECT_EQ(dst->GetAlpha(6, 4), 9);
  EXPECT_EQ(dst->GetBWConversion(), 0);
  // AssignImage keeps the target's own alpha channel and alignment.
  TIEBitmap keep;
  keep.SetRowAlign(8);
  keep.Allocate(7, 5, ie8p);
  keep.GetAlphaChannel()->Fill(200);
  keep.AssignImage(*src);
  EXPECT_EQ(keep.GetRowAlign(), 8);
  EXPECT_EQ(keep.GetRowLen(), 7);
  EXPECT_EQ(keep.GetAlpha(0, 0), 200);
  EXPECT_EQ(keep.GetPixel_ie8(6, 4), src->GetPixel_ie8(6, 4));
  // Assigning a bitmap without alpha removes the target's.
  TIEBitmap plain(3, 3, ie8g);
  dst->Assign(&plain);
  EXPECT_FALSE(dst->HasAlphaChannel());
}

TEST_F(BitmapStorage, TemporaryFileHasNoNameAndHoldsItsSpace) {
  const auto folder = std::filesystem::temp_directory_path() / ("morvane-tmp-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  IETempFolder = folder.string();
  {
    auto b = Make(Storage::File, 300, 200, ie24RGB);
    EXPECT_EQ(b->GetLocation(), ieFile);
    EXPECT_TRUE(std::filesystem::is_empty(folder));  // nothing anybody could open or replace
    Paint(*b, 1);
    EXPECT_EQ(b->GetScanline(199)[0], static_cast<uint8_t>(1 + 31 * 199));
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  std::filesystem::remove_all(folder);
}

TEST_F(BitmapStorage, FullDiskFailsAtAllocation) {
  // A file-size limit stands for a full disk: the space is reserved when the
  // file is made, so the failure shows there and memory is used instead.
  struct sigaction ignore{}, old{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &old);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 4096;
  setrlimit(RLIMIT_FSIZE, &small);
  TIEFileBuffer buffer;
  const bool fileOk = buffer.AllocFile("IMG", true, 1 << 20);
  TIEBitmap b;
  b.SetMinFileSize(0);
  const bool ok = b.Allocate(1000, 100, ie24RGB);
  const TIELocation location = b.GetLocation();
  IEAllowFileFallback = true;
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &old, nullptr);
  EXPECT_FALSE(fileOk);
  EXPECT_FALSE(buffer.IsAllocated());
  EXPECT_TRUE(ok);
  EXPECT_EQ(location, ieMemory);
}

TEST_F(BitmapStorage, LargeFileImageKeepsPeakMemoryLow) {
  const bool sanitized = std::getenv("MORVANE_SANITIZED") != nullptr;
  const int side = sanitized ? 3000 : 10000;
  const int64_t before = PeakRssKb();
  ASSERT_GT(before, 0);
  {
    TIEBitmap b;
    b.SetMinFileSize(0);
    ASSERT_TRUE(b.Allocate(side, side, ie24RGB));
    ASSERT_EQ(b.GetLocation(), ieFile);
    {
      TIEAccessScope write(b, iedWrite);
      for (int y = 0; y < side; ++y) std::memset(b.GetScanline(y), y & 0xFF, static_cast<size_t>(b.GetRowLen()));
    }
    TIEAccessScope read(b, iedRead);
    int64_t sum = 0;
    for (int y = 0; y < side; ++y) sum += b.GetScanline(y)[side];
    int64_t expected = 0;
    for (int y = 0; y < side; ++y) expected += y & 0xFF;
    EXPECT_EQ(sum, expected);
  }
  EXPECT_LT(PeakRssKb() - before, 64 * 1024) << "peak resident memory grew by " << (PeakRssKb() - before) << " kB";
}

// TakeImage hands the storage over when both bitmaps would store alike: the
// pixels and palette arrive without a copy, the target's alpha channel stays
// and the source is left empty. Another row alignment or memory threshold
// makes it copy, as AssignImage does, and the source keeps its pixels.
TEST(BitmapContainer, TakeImageHandsTheStorageOverOrCopies) {
  auto filled = [](TIEBitmap& b, int w, int h) {
    b.Allocate(w, h, ie8p);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) b.GetScanline(y)[x] = static_cast<uint8_t>(x * 7 + y);
    b.SetPaletteColor(3, 0x123456);
  };
  TIEBitmap target;
  filled(target, 4, 4);
  target.GetAlphaChannel()->Fill(9);
  TIEBitmap source;
  filled(source, 13, 5);
  const uint8_t* pixels = source.GetScanline(0);
  target.TakeImage(source);
  EXPECT_TRUE(source.IsEmpty());
  ASSERT_EQ(target.GetWidth(), 13);
  ASSERT_EQ(target.GetHeight(), 5);
  EXPECT_EQ(target.GetScanline(0), pixels);
  const TRGB colour = target.GetPaletteColor(3);  // red 0x12, green 0x34, blue 0x56
  EXPECT_EQ(colour.r, 0x12);
  EXPECT_EQ(colour.b, 0x56);
  ASSERT_TRUE(target.HasAlphaChannel());
  EXPECT_EQ(target.GetAlphaChannel()->GetScanline(0)[0], 9);

  for (const bool otherAlignment : {true, false}) {
    TIEBitmap copySource;
    if (otherAlignment) copySource.SetRowAlign(8);
    else copySource.SetMinFileSize(target.GetMinFileSize() + 1);
    filled(copySource, 6, 3);
    target.TakeImage(copySource);
    ASSERT_FALSE(copySource.IsEmpty());
    ASSERT_EQ(target.GetWidth(), 6);
    EXPECT_EQ(target.GetRowAlign(), 32);
    EXPECT_NE(target.GetScanline(0), copySource.GetScanline(0));
    for (int y = 0; y < 3; ++y) EXPECT_EQ(std::memcmp(target.GetScanline(y), copySource.GetScanline(y), 6), 0);
  }
}

// AssignTaking leaves what Assign leaves (geometry, format, row alignment,
// pixels, palette, alpha channel, black-and-white method), but hands the
// storage of pixels and alpha over without a copy when both bitmaps keep
// their own storage alike; the source is left empty then. A TBitmap target,
// a source on lent memory or another memory threshold make it copy, and
// the source keeps its pixels.
TEST(BitmapContainer, AssignTakingLeavesWhatAssignLeavesWithoutACopy) {
  auto make = [](TIEBitmap& b, TIEPixelFormat format, int w, int h, bool alpha, int rowAlign) {
    b.SetRowAlign(rowAlign);
    ASSERT_TRUE(b.Allocate(w, h, format));
    for (int y = 0; y < h; ++y)
      for (int64_t i = 0; i < b.GetRowLen(); ++i) b.GetScanline(y)[i] = static_cast<uint8_t>(i * 5 + y * 3);
    if (format == ie8p) b.SetPaletteColor(7, 0xA1B2C3);
    if (alpha)
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.GetAlphaChannel()->GetScanline(y)[x] = static_cast<uint8_t>(x + 2 * y);
    b.SetBWConversion(0);
  };
  auto same = [](TIEBitmap& a, TIEBitmap& b) {
    ASSERT_EQ(a.GetWidth(), b.GetWidth());
    ASSERT_EQ(a.GetHeight(), b.GetHeight());
    ASSERT_EQ(a.GetPixelFormat(), b.GetPixelFormat());
    ASSERT_EQ(a.GetRowLen(), b.GetRowLen());
    EXPECT_EQ(a.GetRowAlign(), b.GetRowAlign());
    EXPECT_EQ(a.GetBWConversion(), b.GetBWConversion());
    EXPECT_EQ(a.GetPaletteLen(), b.GetPaletteLen());
    for (int i = 0; i < a.GetPaletteLen(); ++i) EXPECT_EQ(a.GetPaletteColor(i), b.GetPaletteColor(i)) << i;
    for (int y = 0; y < a.GetHeight(); ++y)
      EXPECT_EQ(std::memcmp(a.GetScanline(y), b.GetScanline(y), static_cast<size_t>(a.GetRowLen())), 0) << y;
    ASSERT_EQ(a.HasAlphaChannel(), b.HasAlphaChannel());
    if (!a.HasAlphaChannel()) return;
    EXPECT_EQ(a.GetAlphaChannel()->GetFull(), b.GetAlphaChannel()->GetFull());
    for (int y = 0; y < a.GetHeight(); ++y)
      EXPECT_EQ(std::memcmp(a.GetAlphaChannel()->GetScanline(y), b.GetAlphaChannel()->GetScanline(y),
                            static_cast<size_t>(a.GetWidth())), 0);
  };
  struct Case {
    TIEPixelFormat Format;
    bool SourceAlpha, TargetAlpha;
    int RowAlign;
  };
  const Case cases[] = {{ie24RGB, true, false, 32}, {ie24RGB, false, true, 32}, {ie8p, true, true, 8},
                        {ie1g, false, false, 32},   {ieRGB48, true, false, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.Format << " alpha " << c.SourceAlpha << c.TargetAlpha);
    TIEBitmap source, assigned, taken;
    make(source, c.Format, 13, 5, c.SourceAlpha, c.RowAlign);
    for (TIEBitmap* target : {&assigned, &taken}) make(*target, ie8g, 4, 4, c.TargetAlpha, 32);
    assigned.Assign(&source);
    const uint8_t* pixels = source.GetScanline(0);
    const uint8_t* alpha = c.SourceAlpha ? source.GetAlphaChannel()->GetScanline(0) : nullptr;
    taken.AssignTaking(source);
    same(taken, assigned);
    EXPECT_TRUE(source.IsEmpty());
    EXPECT_FALSE(source.HasAlphaChannel());
    EXPECT_EQ(taken.GetScanline(0), pixels);
    if (alpha) { EXPECT_EQ(taken.GetAlphaChannel()->GetScanline(0), alpha); }
  }

  enum { TBitmapTarget, LentSource, OtherThreshold };
  for (const int kind : {TBitmapTarget, LentSource, OtherThreshold}) {
    SCOPED_TRACE(kind);
    TIEBitmap source, assigned, taken;
    std::vector<uint8_t> lent(static_cast<size_t>(IEBitmapRowLen(13, 24, 32)) * 5, 0x5A);
    if (kind == LentSource) source.EncapsulateMemory(lent.data(), 13, 5, ie24RGB, true, true);
    else make(source, ie24RGB, 13, 5, false, 32);
    if (kind == OtherThreshold) source.SetMinFileSize(taken.GetMinFileSize() + 1);
    for (TIEBitmap* target : {&assigned, &taken}) {
      make(*target, ie24RGB, 4, 4, false, 32);
      if (kind == TBitmapTarget) { ASSERT_NE(target->GetVclBitmap(), nullptr); }
    }
    assigned.Assign(&source);
    taken.AssignTaking(source);
    same(taken, assigned);
    ASSERT_FALSE(source.IsEmpty());
    EXPECT_NE(taken.GetScanline(0), source.GetScanline(0));
    EXPECT_EQ(std::memcmp(taken.GetScanline(4), source.GetScanline(4), 39), 0);
  }
}

}  // namespace bitmap_container_test
