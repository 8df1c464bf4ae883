/*
 * Turns a file into a 24-bit image by way of the graphic class that its extension selects.
 * LoadReaderFile looks the class up, lets the picture load itself, and passes it to TakeBitmap,
 * which moves the pixels into the target and attaches alpha where there is some. Two kinds leave
 * this path: ".411" files have a routine of their own, and Photo CD pictures can be retried at
 * lower resolutions. Standard exceptions end here as a false result with their message in error.
 */
#include "readers/readerload.h"

#include <algorithm>
#include <memory>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/ieutils.h"
#include "readers/bitmap24.h"
#include "readers/cut.h"
#include "readers/graphickit.h"
#include "readers/mavica411.h"
#include "readers/pcd.h"
#include "readers/psd.h"
#include "readers/psp.h"
#include "readers/rla.h"
#include "readers/sgi.h"

namespace {

struct TReaderExtension {
  const char* Extension;
  TGraphicClassRef Class;
};

// The lookup compares exactly, so entries must be lower case and include the dot. Several
// extensions may share a class.
const TReaderExtension kExtensions[] = {
    {".psd", GraphicClassOf<TPSDGraphic>()},     {".pdd", GraphicClassOf<TPSDGraphic>()},
    {".psp", GraphicClassOf<TPSPGraphic>()},     {".cut", GraphicClassOf<TCUTGraphic>()},
    {".rla", GraphicClassOf<TRLAGraphic>()},     {".rpf", GraphicClassOf<TRLAGraphic>()},
    {".rgb", GraphicClassOf<TSGIGraphic>()},     {".rgba", GraphicClassOf<TSGIGraphic>()},
    {".sgi", GraphicClassOf<TSGIGraphic>()},     {".bw", GraphicClassOf<TSGIGraphic>()},
    {".int", GraphicClassOf<TSGIGraphic>()},     {".inta", GraphicClassOf<TSGIGraphic>()},
    {".iri", GraphicClassOf<TSGIGraphic>()},     {".iris", GraphicClassOf<TSGIGraphic>()},
    {".pic", GraphicClassOf<TAutodeskGraphic>()}, {".cel", GraphicClassOf<TAutodeskGraphic>()},
    {".pcd", GraphicClassOf<TPCDGraphic>()},
};

// The bitmap at 24 bits into target, its pixels moved rather than copied
// where the picture gives them up. A picture that holds alpha (its fourth
// byte) keeps it as the image's alpha channel, as the library's own readers
// keep theirs.
bool TakeBitmap(TGraphic& graphic, TIEBitmap& target) {
  const auto* kit = dynamic_cast<const TGraphicKitGraphic*>(&graphic);
  TBitmap bitmap;
  if (!graphic.TakeBitmap(bitmap)) graphic.AssignTo(bitmap);
  std::unique_ptr<TIEBitmap> alpha;
  // Alpha is copied out first, because the conversion below takes the bitmap and leaves only 24
  // bits per pixel.
  if (kit && kit->ImageProperties().AlphaPresent && bitmap.PixelFormat() == pf32bit && !bitmap.Empty()) {
    alpha = std::make_unique<TIEBitmap>();
    if (!alpha->Allocate(bitmap.Width(), bitmap.Height(), ie8g)) throw EOutOfMemory("Out of memory");
    bool opaque = true;
    for (int y = 0; y < bitmap.Height(); ++y) {
      const uint8_t* s = bitmap.Scanline(y) + 3;
      uint8_t* a = alpha->GetScanline(y);
      // The non-short-circuit &= makes the copy run for every pixel. Alpha values 255, 255, 128
      // leave opaque false; only a plane entirely of 255 is marked full.
      for (int x = 0; x < bitmap.Width(); ++x, s += 4) opaque &= (a[x] = *s) == 255;
    }
    alpha->SetFull(opaque);
  }
  if (!IEMoveVclBitmapTo24(bitmap, target)) return false;
  if (alpha) target.AttachAlphaChannel(std::move(alpha));
  return true;
}

}  // namespace

TGraphicClassRef ReaderClassForExtension(const std::string& lowerExtension, const TReaderLoadOptions& options) {
  // IsReaderExtension also goes through this test, so without the Photoshop option both functions
  // turn these extensions down.
  if ((lowerExtension == ".psd" || lowerExtension == ".pdd") && !options.Photoshop) return nullptr;
  for (const TReaderExtension& e : kExtensions)
    if (lowerExtension == e.Extension) return e.Class;
  return nullptr;
}

bool IsReaderExtension(const std::string& lowerExtension, const TReaderLoadOptions& options) {
  // ".411" has no graphic class in the table, so it is named here to match the separate branch in
  // LoadReaderFile.
  return lowerExtension == ".411" || ReaderClassForExtension(lowerExtension, options) != nullptr;
}

bool LoadReaderFile(const std::string& fileName, TIEBitmap& target, const TReaderLoadOptions& options,
                    std::string& error, std::string* damage) {
  const std::string extension = IELowerCase(IEExtractFileExt(fileName, true));
  try {
    if (extension == ".411") {
      target.Assign(*LoadMavica411(fileName, damage));
      return true;
    }
    const TGraphicClassRef graphicClass = ReaderClassForExtension(extension, options);
    if (!graphicClass) {
      error = "no reader for " + extension + " files";
      return false;
    }
    if (graphicClass == GraphicClassOf<TPCDGraphic>()) {
      // Out-of-range indexes are pulled to the nearest end: 7 becomes 5 and -1 becomes 0.
      int index = std::clamp(options.PCDIndex, 0, 5);
      // Starting at index 4, repeated failures try 4, 3, 2 and 1 and then give up; starting at 1,
      // they try 1 and 0. Each attempt uses a new picture, so nothing carries over from the failed
      // one.
      for (int attempt = 0;; ++attempt) {
        TPCDGraphic picture;
        picture.PCDSize = static_cast<uint32_t>(index);
        try {
          picture.LoadFromFile(fileName);
          if (damage) *damage = picture.Damage();
          if (TakeBitmap(picture, target)) return true;
          // Thrown inside the inner try, so a picture without a usable bitmap is retried like a
          // failed load.
          throw EInvalidGraphic(gs::Format(gs::InvalidImage, gs::PCDName));
        } catch (const std::exception&) {
          // The rethrow reaches the outer handler, which reports the message of the last attempt.
          if (!options.RetryPCD || attempt >= 3 || index <= 0) throw;
          --index;
        }
      }
    }
    const std::unique_ptr<TGraphic> picture = graphicClass->Create();
    picture->LoadFromFile(fileName);
    if (damage) *damage = picture->Damage();
    if (!TakeBitmap(*picture, target)) {
      error = "the file holds no image";
      return false;
    }
    return true;
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
}
