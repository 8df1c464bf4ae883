// The processing object's clipboard members over a fake clipboard: the DIB
// and raw blocks copied, the order of the pasted formats, damaged blocks
// refused, selections, and pastes into another pixel format.
#include <gtest/gtest.h>

#include <map>

#include "../fakeview.h"
#include "ieimage/core/ieclipboard.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/proc/iedib.h"
#include "ieimage/proc/ieimageproc.h"
#include "metafilegen.h"
#include "platform/stream.h"

namespace proc_clipboard_test {

namespace {
// Stands in for the system clipboard with an in-memory map, so copies and pastes can be checked
// byte by byte. Constructing the fake registers it through IESetClipboard, after which the
// processing object's clipboard calls reach it. Tests either let a copy fill the map and inspect
// the blocks, or plant blocks by hand and paste them into a bitmap or a FakeView. The fake has to
// be constructed before the copy or paste under test, and its destructor unregisters it so that no
// dangling pointer stays behind.
class FakeClipboard : public TIEClipboard {
public:
  // Blocks outlive Close, so a test can copy, read the result and paste it again. Writing here
  // directly skips the open check of SetData.
  std::map<TIEClipFormat, std::vector<uint8_t>> Blocks;
  int BusyAttempts = 0;  // Open fails this many times first
  // Opens counts refused attempts too, so it equals Closes only while no attempt fails.
  int Opens = 0, Closes = 0;
  bool IsOpen = false;

  FakeClipboard() { IESetClipboard(this); }
  ~FakeClipboard() override { IESetClipboard(nullptr); }
  bool Open() override {
    ++Opens;
    if (BusyAttempts > 0) {
      --BusyAttempts;
      return false;
    }
    // The assignment is intended: it marks the clipboard open and returns true.
    return IsOpen = true;
  }
  void Close() override {
    ++Closes;
    IsOpen = false;
  }
  void Empty() override {
    EXPECT_TRUE(IsOpen);
    Blocks.clear();
  }
  // A second block of the same format replaces the first. The open check catches a copy that
  // writes before Open or after Close.
  bool SetData(TIEClipFormat format, std::vector<uint8_t> data) override {
    EXPECT_TRUE(IsOpen);
    Blocks[format] = std::move(data);
    return true;
  }
  // An absent format gives an empty vector. There is no open check here, because the tests read
  // blocks after the copy has closed the clipboard.
  std::vector<uint8_t> GetData(TIEClipFormat format) override {
    auto it = Blocks.find(format);
    return it == Blocks.end() ? std::vector<uint8_t>{} : it->second;
  }
  bool HasFormat(TIEClipFormat format) override { return Blocks.count(format) != 0; }
};

uint32_t LE32(const std::vector<uint8_t>& b, size_t at) {
  // The top byte is widened before its shift, since 24 bits up could reach the sign bit of an int.
  // The bytes 23 2E 00 00 (hex) give 0x2E23 = 11811.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
// The bit count is the 16-bit field at offset 14 of the DIB header.
int BitCount(const std::vector<uint8_t>& dib) { return dib[14] | dib[15] << 8; }

// A 4 x 3 image of distinct colours.
void Pattern(TIEBitmap& b, TIEPixelFormat format = ie24RGB) {
  // The colours are written as 24-bit and converted afterwards, so one loop serves every format.
  // TRGB lists blue first: pixel (3,2) is blue 30, green 120, red 200.
  ASSERT_TRUE(b.Allocate(4, 3, ie24RGB));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) b.SetPixel_ie24RGB(x, y, TRGB{uint8_t(10 * x), uint8_t(60 * y), uint8_t(200)});
  if (format != ie24RGB) { ASSERT_TRUE(b.ConvertPixelFormat(format)); }
}

std::vector<uint8_t> RawOf(TIEBitmap& b) {
  // The buffer is sized by GetRawSize before saving, because SaveRawToStream gets only a pointer
  // and no length.
  std::vector<uint8_t> raw(static_cast<size_t>(b.GetRawSize()));
  b.SaveRawToStream(raw.data());
  return raw;
}
}  // namespace

TEST(Clipboard, CopyPlacesADibOfEachFormWithTheDefaultResolution) {
  FakeClipboard clipboard;
  struct Case {
    TIEPixelFormat format;
    // Expected bits per pixel in the DIB; the float and 48-bit formats are reduced to 24.
    int bits;
  } cases[] = {{ie24RGB, 24}, {ie8g, 8}, {ie1g, 1}, {ie32f, 24}, {ieRGB48, 24}, {ie8p, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    TIEBitmap b;
    Pattern(b, c.format);
    auto proc = TIEImageProc::CreateFromBitmap(&b);
    ASSERT_TRUE(proc->CopyToClipboard(false));
    const std::vector<uint8_t> dib = clipboard.GetData(iecfDIB);
    // The header takes 40 bytes, and the reads below index into it unchecked.
    ASSERT_GE(dib.size(), 40u);
    EXPECT_EQ(BitCount(dib), c.bits);
    EXPECT_EQ(LE32(dib, 24), 11811u);  // 300 dpi in pixels per metre
    EXPECT_FALSE(clipboard.HasFormat(iecfRaw));
    if (c.format == ie8g) {
      // The palette follows the header with four bytes per entry, so entry 77 starts at 40 + 308 =
      // 348 and its first byte is the gray level itself.
      for (int i : {0, 77, 255}) EXPECT_EQ(dib[40 + 4 * i], i);
    }
    if (c.format == ie1g) {
      EXPECT_EQ(LE32(dib, 40), 0u);
      // Entry 1 is white with its fourth byte set as well, hence eight F digits.
      EXPECT_EQ(LE32(dib, 44), 0xFFFFFFFFu);
    }
  }
  EXPECT_EQ(clipboard.Opens, clipboard.Closes);
}

TEST(Clipboard, RawFormWinsOverTheDibOnPaste) {
  FakeClipboard clipboard;
  TIEBitmap source;
  Pattern(source, ie8p);
  source.GetAlphaChannel()->Fill(0);
  // One pixel differs from the cleared alpha, so a lost or refilled channel would show after the
  // paste.
  source.GetAlphaChannel()->SetPixel_ie8(1, 1, 200);
  auto copier = TIEImageProc::CreateFromBitmap(&source);
  ASSERT_TRUE(copier->CopyToClipboard(true));
  ASSERT_TRUE(clipboard.HasFormat(iecfRaw));

  TIEBitmap target;
  TObject owner;
  TIEImageProc proc(&owner);
  proc.SetAttachedBitmap(&target);
  target.Allocate(2, 2, ie24RGB);
  proc.PasteFromClipboard();
  // A paste from the DIB would have given 24 bits, so the palette format proves that the raw block
  // was used.
  EXPECT_EQ(target.GetPixelFormat(), ie8p);
  EXPECT_EQ(target.GetWidth(), 4);
  ASSERT_TRUE(target.HasAlphaChannel());
  EXPECT_EQ(target.GetAlphaChannel()->GetPixel_ie8(1, 1), 200);
  EXPECT_EQ(proc.GetUndoCaption(0), "PasteFromClipboard");

  // Without the raw form the DIB gives 24 bits.
  clipboard.Blocks.erase(iecfRaw);
  proc.PasteFromClipboard();
  EXPECT_EQ(target.GetPixelFormat(), ie24RGB);
  EXPECT_EQ(target.GetPixelAsRGB(3, 2), source.GetPixelAsRGB(3, 2));
}

TEST(Clipboard, PastesAPng) {
  FakeClipboard clipboard;
  TIEImageIO io;
  Pattern(*io.WorkingBitmap());
  TMemoryStream png;
  io.SaveToStream(png, 8);
  ASSERT_FALSE(io.Aborting);
  const uint8_t* p = png.Memory();
  clipboard.Blocks[iecfPNG].assign(p, p + png.Size());
  // The target starts without any allocation, so the paste also has to work on an empty bitmap.
  TIEBitmap target;
  auto proc = TIEImageProc::CreateFromBitmap(&target);
  proc->PasteFromClipboard();
  ASSERT_EQ(target.GetWidth(), 4);
  EXPECT_EQ(target.GetPixelAsRGB(2, 1), io.WorkingBitmap()->GetPixelAsRGB(2, 1));
}

// What other programs offer most: only a PNG, pasted into a selection.
TEST(Clipboard, PastesAPngIntoTheSelection) {
  FakeClipboard clipboard;
  TIEImageIO io;
  io.WorkingBitmap()->Allocate(1, 1, ie24RGB);
  io.WorkingBitmap()->Fill(0xFFFFFF);
  TMemoryStream png;
  io.SaveToStream(png, 8);
  const uint8_t* p = png.Memory();
  clipboard.Blocks[iecfPNG].assign(p, p + png.Size());
  FakeView view;
  view.Bitmap().Allocate(6, 6, ie24RGB);
  view.Bitmap().Fill(0);
  view.SelectRect(1, 1, 3, 3);
  TIEImageProc proc;
  proc.SetAttachedIEImage(&view);
  proc.SelPasteFromClipStretch(true);
  // The selection includes its far corner: the single white pixel is stretched over columns and
  // rows 1 to 3, and (4,4) stays black.
  EXPECT_EQ(view.Bitmap().GetPixelAsRGB(3, 3), (TRGB{255, 255, 255}));
  EXPECT_EQ(view.Bitmap().GetPixelAsRGB(4, 4), (TRGB{0, 0, 0}));
}

// The fourth source: an enhanced metafile, drawn at its own size on white
// with the pixels it leaves alone transparent; taken only when none of the
// other three is there, and refused when damaged.
TEST(Clipboard, PastesAnEnhancedMetafileLast) {
  FakeClipboard clipboard;
  TIEBitmap target;
  target.Allocate(2, 2, ie24RGB);
  TObject owner;
  TIEImageProc proc(&owner);
  proc.SetAttachedBitmap(&target);
  clipboard.Blocks[iecfEMF] = MakeEMF();
  proc.PasteFromClipboard();
  ASSERT_EQ(target.GetWidth(), 100);
  ASSERT_EQ(target.GetHeight(), 50);
  // Blue comes first in TRGB, so this is the red of the drawing.
  EXPECT_EQ(target.GetPixel_ie24RGB(50, 25), (TRGB{0, 0, 255}));
  EXPECT_EQ(target.GetPixel_ie24RGB(3, 3), (TRGB{255, 255, 255}));
  ASSERT_TRUE(target.HasAlphaChannel());
  EXPECT_EQ(target.GetAlphaChannel()->GetPixel_ie8(3, 3), 0);
  EXPECT_EQ(target.GetAlphaChannel()->GetPixel_ie8(50, 25), 255);
  EXPECT_EQ(proc.GetUndoCaption(0), "PasteFromClipboard");

  // A DIB beside it wins.
  TIEBitmap source;
  Pattern(source);
  // The metafile block is still present, so a width of 4 instead of 100 shows which one was taken.
  clipboard.Blocks[iecfDIB] = _CopyBitmaptoDIBEx(source, 0, 0, 0, 0, 300, 300);
  proc.PasteFromClipboard();
  EXPECT_EQ(target.GetWidth(), 4);

  // Damaged or not enhanced: nothing pasted.
  const std::vector<uint8_t> emf = MakeEMF();
  for (const std::vector<uint8_t>& bad : {std::vector<uint8_t>(emf.begin(), emf.begin() + 60), MakeWMF()}) {
    clipboard.Blocks.clear();
    clipboard.Blocks[iecfEMF] = bad;
    // Earlier pastes have already saved undo steps, so the count is compared with its value just
    // before this one.
    const int undo = proc.UndoCount();
    proc.PasteFromClipboard();
    EXPECT_EQ(target.GetWidth(), 4);
    EXPECT_EQ(proc.UndoCount(), undo);
  }
}

TEST(Clipboard, DamagedBlocksAreRefused) {
  FakeClipboard clipboard;
  TIEBitmap source;
  Pattern(source);
  std::vector<uint8_t> raw = RawOf(source);
  std::vector<uint8_t> dib = _CopyBitmaptoDIBEx(source, 0, 0, 0, 0, 300, 300);

  // A 4 x 3 DIB of 24 bits needs 40 header bytes and 3 rows of 12, 76 in all. Cut to 60 it keeps
  // only 20 of its 36 pixel bytes, and the huge height is 0x7FFFFFFF, the largest positive 32-bit
  // value.
  struct Case {
    const char* name;
    std::vector<uint8_t> raw, dib, png;
    bool pasted;  // the DIB, when it is whole, is taken after a damaged raw block
  } cases[] = {
      {"short raw, good DIB", std::vector<uint8_t>(raw.begin(), raw.end() - 5), dib, {}, true},
      {"raw with a huge width", [&] { auto r = raw; r[16] = r[17] = r[18] = 0x7F; return r; }(), {}, {}, false},
      {"short DIB", {}, std::vector<uint8_t>(dib.begin(), dib.begin() + 60), {}, false},
      {"DIB with a huge height", {}, [&] { auto d = dib; d[8] = d[9] = d[10] = 0xFF; d[11] = 0x7F; return d; }(), {},
       false},
      {"header only", {}, std::vector<uint8_t>(dib.begin(), dib.begin() + 40), {}, false},
      {"garbage PNG", {}, {}, {0x89, 'P', 'N', 'G', 1, 2, 3}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clipboard.Blocks.clear();
    if (!c.raw.empty()) clipboard.Blocks[iecfRaw] = c.raw;
    if (!c.dib.empty()) clipboard.Blocks[iecfDIB] = c.dib;
    if (!c.png.empty()) clipboard.Blocks[iecfPNG] = c.png;
    // A new target and processing object for each case let the undo count start at 0.
    TIEBitmap target;
    target.Allocate(2, 2, ie8g);  // undo needs 2 x 2 pixels
    TObject owner;
    TIEImageProc proc(&owner);
    proc.SetAttachedBitmap(&target);
    proc.PasteFromClipboard();
    EXPECT_EQ(target.GetWidth(), c.pasted ? 4 : 2);
    // A refused paste must leave no undo step behind, or undoing would appear to do nothing.
    EXPECT_EQ(proc.UndoCount(), c.pasted ? 1 : 0);
  }
}

TEST(Clipboard, OpensWithRetriesAndFailsWhenHeld) {
  FakeClipboard clipboard;
  TIEBitmap b;
  Pattern(b);
  auto proc = TIEImageProc::CreateFromBitmap(&b);
  clipboard.BusyAttempts = 5;  // held by another program for about 100 ms
  EXPECT_TRUE(proc->CopyToClipboard(false));
  // Five refusals and the sixth attempt that succeeds.
  EXPECT_EQ(clipboard.Opens, 6);
  clipboard.BusyAttempts = 10;
  clipboard.Opens = 0;
  EXPECT_FALSE(proc->CopyToClipboard(false));
  // The copy gives up after ten refusals, which use up BusyAttempts exactly.
  EXPECT_EQ(clipboard.Opens, 10);
  IESetClipboard(nullptr);  // no clipboard at all: fails too
  EXPECT_FALSE(proc->CopyToClipboard(false));
}

TEST(Clipboard, SelectionCopyAndCut) {
  FakeClipboard clipboard;
  FakeView view;
  Pattern(view.Bitmap());
  view.Background = 0x0000FF;  // red
  TObject owner;
  TIEImageProc proc(&owner);
  proc.SetAttachedIEImage(&view);

  // No selection: as CopyToClipboard; a cut does nothing and saves no undo.
  ASSERT_TRUE(proc.SelCopyToClip(false));
  // Offset 4 of the header is the width: the whole image, 4 pixels.
  EXPECT_EQ(LE32(clipboard.GetData(iecfDIB), 4), 4u);
  EXPECT_FALSE(proc.SelCutToClip(false));
  EXPECT_EQ(proc.UndoCount(), 0);

  // A shaped selection: (1,0), (2,0) and (2,1) of the rectangle (1,0)-(2,1).
  view.Mask.Allocate(4, 3, 1);
  view.Mask.SetPixel(1, 0, 1);
  view.Mask.SetPixel(2, 0, 1);
  view.Mask.SetPixel(2, 1, 1);
  view.Selected = true;
  ASSERT_TRUE(proc.SelCopyToClip(true));
  const std::vector<uint8_t> dib = clipboard.GetData(iecfDIB);
  TIEBitmap fromDib;
  // The return value is the bit count of the DIB that was read.
  ASSERT_EQ(IECopyDIBToBitmap(dib.data(), static_cast<int64_t>(dib.size()), fromDib), 24);
  ASSERT_EQ(fromDib.GetWidth(), 2);
  ASSERT_EQ(fromDib.GetHeight(), 2);
  // DIB pixel (0,1) is image pixel (1,1), as the rectangle starts at (1,0). It lies inside the
  // rectangle but outside the mask.
  EXPECT_EQ(fromDib.GetPixelAsRGB(0, 1), (TRGB{0, 0, 255}));  // not selected: background
  EXPECT_EQ(fromDib.GetPixelAsRGB(1, 1), view.Bitmap().GetPixelAsRGB(2, 1));
  TIEBitmap fromRaw;
  const std::vector<uint8_t> raw = clipboard.GetData(iecfRaw);
  ASSERT_TRUE(fromRaw.LoadRawFromStream(raw.data(), static_cast<int64_t>(raw.size())));
  ASSERT_TRUE(fromRaw.HasAlphaChannel());
  // The raw form keeps the shape in its alpha, which the DIB can only show by the background
  // colour.
  EXPECT_EQ(fromRaw.GetAlphaChannel()->GetPixel_ie8(0, 1), 0);
  EXPECT_EQ(fromRaw.GetAlphaChannel()->GetPixel_ie8(1, 1), 255);

  // Read before the cut, which must spare this pixel although the bounding rectangle contains it.
  const TRGB kept = view.Bitmap().GetPixelAsRGB(1, 1);
  ASSERT_TRUE(proc.SelCutToClip(false));
  EXPECT_EQ(proc.GetUndoCaption(0), "SelCutToClip");
  EXPECT_EQ(view.Bitmap().GetPixelAsRGB(2, 1), (TRGB{0, 0, 255}));
  EXPECT_EQ(view.Bitmap().GetPixelAsRGB(1, 1), kept);
}

TEST(Clipboard, StretchedPasteTakesTheWorkBitmapsFormat) {
  FakeClipboard clipboard;
  TIEBitmap white;
  white.Allocate(2, 2, ie24RGB);
  white.Fill(0xFFFFFF);
  clipboard.Blocks[iecfDIB] = _CopyBitmaptoDIBEx(white, 0, 0, 0, 0, 300, 300);

  struct Case {
    TIEPixelFormat format;
  } cases[] = {{ie8g}, {ie24RGB}, {ie1g}, {ie8p}, {ieRGB48}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    FakeView view;
    view.Bitmap().Allocate(6, 6, c.format);
    view.Bitmap().Fill(0);
    if (c.format == ie8p) {
      // Black and white are put into the palette so that both expected colours can be matched
      // exactly; entry 0 is also the one Fill(0) refers to.
      view.Bitmap().SetPaletteColor(0, 0);
      view.Bitmap().SetPaletteColor(7, 0xFFFFFF);
    }
    // An elliptic (here: a plus-shaped) selection inside (1,1)-(3,3).
    view.Mask.Allocate(6, 6, 1);
    // The first element names the pair type, which the bare braces after it rely on.
    for (auto [x, y] : {std::pair{2, 1}, {1, 2}, {2, 2}, {3, 2}, {2, 3}}) view.Mask.SetPixel(x, y, 1);
    view.Selected = true;
    TObject owner;
    TIEImageProc proc(&owner);
    proc.SetAttachedIEImage(&view);
    proc.SelPasteFromClipStretch(false);
    EXPECT_EQ(view.Bitmap().GetPixelFormat(), c.format);
    EXPECT_EQ(proc.GetUndoCaption(0), "SelPasteFromClipStretch");
    // A DIB covers the whole bounding rectangle, corners too.
    EXPECT_EQ(view.Bitmap().GetPixelAsRGB(1, 1), (TRGB{255, 255, 255}));
    EXPECT_EQ(view.Bitmap().GetPixelAsRGB(3, 3), (TRGB{255, 255, 255}));
    EXPECT_EQ(view.Bitmap().GetPixelAsRGB(0, 0), (TRGB{0, 0, 0}));
    // The selection ends at 3, so (4,4) is the first pixel past its far corner.
    EXPECT_EQ(view.Bitmap().GetPixelAsRGB(4, 4), (TRGB{0, 0, 0}));
  }
}

TEST(Clipboard, StretchedRawPasteGoesThroughTheSelection) {
  FakeClipboard clipboard;
  TIEBitmap white;
  white.Allocate(1, 1, ie24RGB);
  white.Fill(0xFFFFFF);
  // This bitmap has no alpha channel of its own, so only the selection can keep the corner black.
  clipboard.Blocks[iecfRaw] = RawOf(white);
  FakeView view;
  view.Bitmap().Allocate(6, 6, ie8g);
  view.Bitmap().Fill(0);
  view.Mask.Allocate(6, 6, 1);
  for (auto [x, y] : {std::pair{2, 1}, {1, 2}, {2, 2}, {3, 2}, {2, 3}}) view.Mask.SetPixel(x, y, 1);
  view.Selected = true;
  TIEImageProc proc;
  proc.SetAttachedIEImage(&view);
  proc.SelPasteFromClipStretch(false);
  // The 24-bit source is converted to the view's format; the gray target does not change to suit
  // it.
  EXPECT_EQ(view.Bitmap().GetPixelFormat(), ie8g);
  EXPECT_EQ(view.Bitmap().GetPixelAsRGB(2, 2), (TRGB{255, 255, 255}));
  EXPECT_EQ(view.Bitmap().GetPixelAsRGB(1, 1), (TRGB{0, 0, 0}));  // a corner outside the selection
}

}  // namespace proc_clipboard_test
