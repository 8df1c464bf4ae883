/*
 * Lets the I/O object decode a stream, then copies its working bitmap into FBitmap, which AssignTo
 * hands on with its colour table. The WBMP picture does the same from its own image object. The
 * Register functions tie file extensions to these classes; several extensions may share one class,
 * because the stream's content and not its extension decides how it is decoded.
 */
#include "readers/platformgraphics.h"

#include <cstring>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/io/ieimageio.h"
#include "readers/graphicstrings.h"

void TIEImageGraphic::LoadFromStream(TStream& stream) {
  FBitmap = TBitmap();
  TIEImageIO io;
  try {
    io.LoadFromStream(stream);
  } catch (const EInvalidGraphic&) {
    throw;
  } catch (const std::exception& e) {
    throw EInvalidGraphic(e.what());
  }
  TIEBitmap* image = io.WorkingBitmap();
  // A load can also end without an exception and give nothing, so an abort or an empty image
  // raises the same exception type.
  if (io.Aborting || !image || image->IsEmpty())
    throw EInvalidGraphic("Cannot load image. The file is damaged or of an unknown format.");
  // Only 1-bit and 24-bit rows can be copied below; any other layout becomes 24 bits first.
  if (image->GetPixelFormat() != ie1g && image->GetPixelFormat() != ie24RGB) image->ConvertPixelFormat(ie24RGB);
  const TPixelFormat format = image->GetPixelFormat() == ie1g ? pf1bit : pf24bit;
  FBitmap.SetPixelFormat(format);
  FBitmap.SetSize(image->GetWidth(), image->GetHeight());
  // A row of 10 pixels takes (10 + 7) / 8 = 2 bytes at 1 bit and 30 at 24 bits. Copying row by row
  // lets the two bitmaps pad their rows differently.
  const size_t rowBytes = static_cast<size_t>(format == pf1bit ? (image->GetWidth() + 7) / 8 : image->GetWidth() * 3);
  for (int y = 0; y < image->GetHeight(); ++y) std::memcpy(FBitmap.Scanline(y), image->GetScanline(y), rowBytes);
}

void TIEImageGraphic::AssignTo(TBitmap& dest) const {
  IECopyVclBitmap(FBitmap, dest);
  dest.ColorTable() = FBitmap.ColorTable();
  // An empty picture leaves dest at 0 by 0, whatever it held before.
  if (FBitmap.Empty()) dest.SetSize(0, 0);
}

void TWBMPGraphic::AssignTo(TBitmap& dest) const {
  const TBitmap& bitmap = FImage.GetBitmap();
  IECopyVclBitmap(bitmap, dest);
  dest.ColorTable() = bitmap.ColorTable();
  if (bitmap.Empty()) dest.SetSize(0, 0);
}

void RegisterPlatformPictures(TPictureRegistry& registry) {
  const TGraphicClassRef bitmap = GraphicClassOf<TPlatformBitmapGraphic>();
  registry.RegisterFileFormat("bmp", "Bitmaps", bitmap);
  registry.RegisterFileFormat("dib", "Bitmaps", bitmap);
  registry.RegisterFileFormat("rle", "Bitmaps", bitmap);
  registry.RegisterFileFormat("ico", "Icons", GraphicClassOf<TPlatformIconGraphic>());
  registry.RegisterFileFormat("emf", "Enhanced Metafiles", GraphicClassOf<TPlatformMetafileGraphic>());
  registry.RegisterFileFormat("wmf", "Metafiles", GraphicClassOf<TPlatformMetafileGraphic>());
  registry.RegisterFileFormat("png", "PNG image", GraphicClassOf<TPlatformPNGGraphic>());
}

void RegisterWBMPPicture(TPictureRegistry& registry) {
  registry.RegisterFileFormat("WBMP", "WBmp image", GraphicClassOf<TWBMPGraphic>());
}

void RegisterJPEGPicture(TPictureRegistry& registry) {
  const TGraphicClassRef jpeg = GraphicClassOf<TPlatformJPEGGraphic>();
  for (const char* e : {"jpg", "jpeg", "jpe", "jfif"}) registry.RegisterFileFormat(e, "JPEG Image File", jpeg);
}
