// TIEImageProc: copy, cut and paste through the clipboard.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "ieimage/bitmap/iemask.h"
#include "ieimage/core/ieclipboard.h"
#include "ieimage/core/iesetup.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/proc/iedib.h"
#include "ieimage/proc/ieimageproc.h"
#include "ieimage/proc/ieresample.h"
#include "platform/metafile.h"

// Moves images between the work bitmap and the clipboard: copy, cut, paste over the whole image,
// and paste stretched into the selection. Copying places a DIB first and adds the raw form on
// request, while reading prefers the raw form and falls back format by format. A TClipboardSession
// closes the clipboard on every return path, and a method that hands over to another one does so
// before opening a session. Pastes decode into a local bitmap and save undo before FBitmap
// changes. Mask bounds are inclusive, whereas the x2 and y2 of GetSelectionBounds lie one past the
// selection.
std::vector<uint8_t> IESelectionToDIB(TIEBitmap& bitmap, TIEMask& mask, TColor background, int dpiX, int dpiY) {
  if (mask.IsEmpty()) return {};
  TIEBitmap copy;
  // The mask's corners are inclusive, hence the + 1: X1 = 10 and X2 = 19 give a width of 10.
  if (!copy.Allocate(mask.GetX2() - mask.GetX1() + 1, mask.GetY2() - mask.GetY1() + 1, bitmap.GetPixelFormat()))
    return {};
  bitmap.CopyPaletteTo(&copy);
  copy.Fill(background);
  // The small copy is the destination here and the source in IEClearSelection, which is why the
  // first two flags swap there. Pixels outside the mask keep the background filled in above.
  mask.CopyBitmapThrough(copy, bitmap, true, false, false);
  return _CopyBitmaptoDIBEx(copy, 0, 0, 0, 0, dpiX, dpiY);
}

void IEClearSelection(TIEBitmap& bitmap, TIEMask& mask, TColor colour) {
  if (mask.IsEmpty()) return;
  TIEBitmap filled;
  if (!filled.Allocate(mask.GetX2() - mask.GetX1() + 1, mask.GetY2() - mask.GetY1() + 1, bitmap.GetPixelFormat()))
    return;
  bitmap.CopyPaletteTo(&filled);
  filled.Fill(colour);
  // Only pixels inside the mask take the colour; the rest of the bounding rectangle stays as it
  // was.
  mask.CopyBitmapThrough(bitmap, filled, false, true, false);
}

namespace {
// Holds the clipboard open for one operation.
class TClipboardSession {
public:
  TClipboardSession() : FOpen(IEOpenClipboard()) {}
  // Closes only what the constructor managed to open, so a failed open needs no handling beyond
  // the IsOpen check.
  ~TClipboardSession() {
    if (FOpen) IEGetClipboard()->Close();
  }
  // A copied session would close the clipboard a second time.
  TClipboardSession(const TClipboardSession&) = delete;
  TClipboardSession& operator=(const TClipboardSession&) = delete;
  bool IsOpen() const { return FOpen; }
  // Neither operator looks at FOpen, so callers test IsOpen before they use them.
  TIEClipboard& operator*() const { return *IEGetClipboard(); }
  TIEClipboard* operator->() const { return IEGetClipboard(); }

private:
  bool FOpen;
};

// The raw form of bitmap under the raw format; a failure leaves the DIB alone.
void PlaceRaw(TIEClipboard& clipboard, TIEBitmap& bitmap) {
  const int64_t size = bitmap.GetRawSize();
  if (size <= 0) return;
  std::vector<uint8_t> block;
  // The raw form of a large image can be too big to allocate. The exception stops here because the
  // callers have already placed the DIB and still report success.
  try {
    block.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    return;
  }
  bitmap.SaveRawToStream(block.data());
  clipboard.SetData(iecfRaw, std::move(block));
}

// The clipboard's image in the first format that reads whole: the raw form,
// a PNG, a DIB, an enhanced metafile (drawn at its own size on white, the
// pixels it leaves alone transparent). False when none does.
bool ReadClipboardImage(TIEClipboard& clipboard, TIEBitmap& image) {
  if (clipboard.HasFormat(iecfRaw)) {
    const std::vector<uint8_t> block = clipboard.GetData(iecfRaw);
    // A block that is empty or does not load falls through to the next format instead of ending
    // the search.
    if (!block.empty() && image.LoadRawFromStream(block.data(), static_cast<int64_t>(block.size()))) return true;
  }
  if (clipboard.HasFormat(iecfPNG)) {
    const std::vector<uint8_t> block = clipboard.GetData(iecfPNG);
    if (!block.empty()) {
      auto io = TIEImageIO::CreateForBitmap(&image);
      try {
        io->LoadFromBuffer(block.data(), static_cast<int64_t>(block.size()), 8);  // file type 8: PNG
        // Loading can fail without an exception, so both the abort flag and the bitmap are checked
        // before the PNG counts as read.
        if (!io->Aborting && !image.IsEmpty()) return true;
      } catch (const std::exception&) {  // a damaged PNG: the next format
      }
    }
  }
  if (clipboard.HasFormat(iecfDIB)) {
    const std::vector<uint8_t> block = clipboard.GetData(iecfDIB);
    if (!block.empty() && IECopyDIBToBitmap(block.data(), static_cast<int64_t>(block.size()), image) != 0 &&
        !image.IsEmpty())
      return true;
  }
  if (clipboard.HasFormat(iecfEMF)) {
    const std::vector<uint8_t> block = clipboard.GetData(iecfEMF);
    TMetafile metafile;
    if (!block.empty() && metafile.LoadFromBytes(block.data(), block.size()) && metafile.Enhanced()) {
      auto io = TIEImageIO::CreateForBitmap(&image);
      io->SetBackground(0xFFFFFF);
      io->RenderMetafile(metafile, -1, -1, true);
      if (!io->Aborting && !image.IsEmpty()) return true;
    }
  }
  return false;
}
// image becomes ie8p in the palette of work (the nearest colour of each
// pixel), so that its indexes mean the same colours there.
bool ToWorkPalette(TIEBitmap& image, TIEBitmap& work) {
  // The loop below reads each row as TRGB, so the pixels must be ie24RGB first.
  if (!image.ConvertPixelFormat(ie24RGB)) return false;
  TIEBitmap indexed;
  if (!indexed.Allocate(image.GetWidth(), image.GetHeight(), ie8p)) return false;
  work.CopyPaletteTo(&indexed);
  // At least one entry is compared even when the palette reports no length. Indexes are stored as
  // uint8_t, so the search relies on a palette of at most 256 colours.
  const int count = std::max(1, work.GetPaletteLen());
  // Remembers the index found for each distinct colour, so the palette is searched once per colour
  // and not once per pixel.
  std::unordered_map<uint32_t, uint8_t> cache;
  for (int y = 0; y < image.GetHeight(); ++y) {
    const TRGB* s = reinterpret_cast<const TRGB*>(image.GetScanline(y));
    uint8_t* d = indexed.GetScanline(y);
    for (int x = 0; x < image.GetWidth(); ++x) {
      const TRGB c = s[x];
      // One byte per channel: r = 1, g = 2, b = 3 gives 0x010203, so different colours never share
      // a key.
      const uint32_t key = static_cast<uint32_t>(c.r) << 16 | c.g << 8 | c.b;
      auto found = cache.find(key);
      if (found == cache.end()) {
        int best = 0, bestDistance = INT32_MAX;
        for (int i = 0; i < count; ++i) {
          const TRGB p = work.GetPaletteColor(i);
          const int dr = p.r - c.r, dg = p.g - c.g, db = p.b - c.b;
          // Squared distance in RGB: pixel (250, 10, 0) against entry (255, 0, 0) gives 25 + 100 +
          // 0 = 125. The largest possible value, 3 * 255 * 255 = 195075, fits an int easily.
          const int distance = dr * dr + dg * dg + db * db;
          // The strict comparison lets the lowest index win when two entries are equally near.
          if (distance < bestDistance) best = i, bestDistance = distance;
        }
        found = cache.emplace(key, static_cast<uint8_t>(best)).first;
      }
      d[x] = found->second;
    }
  }
  // The new bitmap holds only indexes so far; the alpha has to be carried over before image is
  // replaced.
  if (image.HasAlphaChannel()) indexed.GetAlphaChannel()->Assign(image.GetAlphaChannel());
  image.Assign(&indexed);
  return true;
}
}  // namespace

int TIEImageProc::GetDPIX() const { return FView ? FView->GetDpiX() : IEDefaultDPIX; }
int TIEImageProc::GetDPIY() const { return FView ? FView->GetDpiY() : IEDefaultDPIY; }

bool TIEImageProc::CopyToClipboard(bool raw) {
  if (!PrepareBitmap(ieAnyFormat)) return false;
  TClipboardSession clipboard;
  if (!clipboard.IsOpen()) return false;
  // Emptied before the first SetData, so formats left by an earlier copy cannot be mixed with this
  // image.
  clipboard->Empty();
  std::vector<uint8_t> dib = _CopyBitmaptoDIBEx(*FBitmap, 0, 0, 0, 0, GetDPIX(), GetDPIY());
  if (dib.empty() || !clipboard->SetData(iecfDIB, std::move(dib))) return false;
  if (raw) PlaceRaw(*clipboard, *FBitmap);
  return true;
}

bool TIEImageProc::SelCopyToClip(bool raw) {
  if (!PrepareBitmap(ieAnyFormat)) return false;
  int x1, y1, x2, y2, polyCount;
  const TIEPoint* poly;
  TIEMask* mask;
  // Without a selection the whole image is copied. The call comes before the session below, so the
  // clipboard is not opened twice.
  if (!GetSelectionBounds(x1, y1, x2, y2, poly, polyCount, mask)) return CopyToClipboard(raw);
  TClipboardSession clipboard;
  if (!clipboard.IsOpen()) return false;
  clipboard->Empty();
  const bool shaped = mask && !mask->IsEmpty();
  // A shaped selection is copied through its mask onto the background colour; a plain rectangle
  // goes straight from its bounds.
  std::vector<uint8_t> dib = shaped ? IESelectionToDIB(*FBitmap, *mask, GetBackground(), GetDPIX(), GetDPIY())
                                    : _CopyBitmaptoDIBEx(*FBitmap, x1, y1, x2, y2, GetDPIX(), GetDPIY());
  if (dib.empty() || !clipboard->SetData(iecfDIB, std::move(dib))) return false;
  if (raw) {
    TIEBitmap region;
    if (shaped) {
      FBitmap->CopyMaskedRegionTo(region, *mask);
    } else if (region.Allocate(x2 - x1, y2 - y1, FBitmap->GetPixelFormat())) {
      FBitmap->CopyPaletteTo(&region);
      FBitmap->CopyRectTo(region, x1, y1, 0, 0, x2 - x1, y2 - y1);
    }
    if (!region.IsEmpty()) PlaceRaw(*clipboard, region);
  }
  return true;
}

bool TIEImageProc::SelCutToClip(bool raw) {
  int x1, y1, x2, y2, polyCount;
  const TIEPoint* poly;
  TIEMask* mask;
  // Cutting needs a selection; it does not fall back to the whole image as copying does.
  if (!PrepareBitmap(ieAnyFormat) || !GetSelectionBounds(x1, y1, x2, y2, poly, polyCount, mask)) return false;
  if (FAutoUndo) SaveUndoCaptioned("SelCutToClip", ieuImage);
  // The pixels are cleared only after the copy has succeeded, so a clipboard that cannot be opened
  // costs no image data.
  if (!SelCopyToClip(raw)) return false;
  // FillRect takes inclusive corners, so the exclusive x2 and y2 step back by one: x1 = 10, x2 =
  // 20 fills columns 10 to 19.
  if (!mask || mask->IsEmpty()) FBitmap->FillRect(x1, y1, x2 - 1, y2 - 1, GetBackground());
  else IEClearSelection(*FBitmap, *mask, GetBackground());
  Update();
  return true;
}

void TIEImageProc::PasteFromClipboard() {
  if (!PrepareBitmap(ieAnyFormat)) return;
  TClipboardSession clipboard;
  if (!clipboard.IsOpen()) return;
  TIEBitmap image;
  // Reading into a local bitmap leaves the work image and the undo list untouched when no format
  // can be read.
  if (!ReadClipboardImage(*clipboard, image)) return;
  if (FAutoUndo) SaveUndoCaptioned("PasteFromClipboard", ieuImage);
  FBitmap->Assign(&image);
  Update();
}

void TIEImageProc::SelPasteFromClipStretch(bool maskByAlpha) {
  if (!PrepareBitmap(ieAnyFormat)) return;
  int x1, y1, x2, y2, polyCount;
  const TIEPoint* poly;
  TIEMask* mask;
  if (!GetSelectionBounds(x1, y1, x2, y2, poly, polyCount, mask)) {
    PasteFromClipboard();
    return;
  }
  TClipboardSession clipboard;
  if (!clipboard.IsOpen() || x2 <= x1 || y2 <= y1) return;
  TIEBitmap clip;
  // The raw form is tried here first, apart from ReadClipboardImage, because the merge step below
  // must know whether the clip came from it.
  const bool fromRaw = clipboard->HasFormat(iecfRaw) && [&] {
    const std::vector<uint8_t> block = clipboard->GetData(iecfRaw);
    return !block.empty() && clip.LoadRawFromStream(block.data(), static_cast<int64_t>(block.size()));
  }();
  // Other programs here offer PNG or a metafile more often than a DIB.
  if (!fromRaw && !ReadClipboardImage(*clipboard, clip)) return;
  // The clip at the selection's size, in the work bitmap's pixel format.
  TIEBitmap stretched;
  if (!stretched.Allocate(x2 - x1, y2 - y1, clip.GetPixelFormat())) return;
  _IEBmpStretchEx(clip, stretched, nullptr, {});
  // The alpha channel is a bitmap of its own and has to be stretched separately to stay in step
  // with the pixels.
  if (clip.HasAlphaChannel()) _IEBmpStretchEx(*clip.GetAlphaChannel(), *stretched.GetAlphaChannel(), nullptr, {});
  if (stretched.GetPixelFormat() != FBitmap->GetPixelFormat()) {
    // Palette indexes mean something only with their palette, so the clip is matched to the
    // colours of FBitmap rather than given a palette of its own.
    if (FBitmap->GetPixelFormat() == ie8p) {
      if (!ToWorkPalette(stretched, *FBitmap)) return;
    } else if (!stretched.ConvertPixelFormat(FBitmap->GetPixelFormat())) {
      return;
    }
  }
  // Saved after the last step that can give up, so a paste that fails leaves no undo entry.
  if (FAutoUndo) SaveUndoCaptioned("SelPasteFromClipStretch", ieuImage);
  // Only a raw clip follows a shaped selection. The other formats, and any clip pasted into a
  // plain rectangle, fill the whole bounding rectangle.
  if (fromRaw && mask && !mask->IsEmpty()) {
    if (maskByAlpha && stretched.HasAlphaChannel()) mask->IntersectWithBitmap(*stretched.GetAlphaChannel(), x1, y1, true);
    stretched.MergeThroughMask(*FBitmap, *mask);
  } else {
    stretched.CopyRectTo(*FBitmap, 0, 0, x1, y1, x2 - x1, y2 - y1);
  }
  Update();
}
