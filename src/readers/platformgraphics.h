#pragma once
// Pictures read by the imaging library's own codecs (the I/O object) and the
// WBMP picture, for the picture registry: Windows bitmaps, icons and
// metafiles, PNG and JPEG images. Each takes whatever the I/O object
// recognises in the stream; a load that gives no image raises EInvalidGraphic.
#include <memory>

#include "readers/graphic.h"
#include "readers/wbmpimage.h"

class TIEImageGraphic : public TGraphic {
public:
  void LoadFromStream(TStream& stream) override;
  int Width() const override { return FBitmap.Width(); }
  int Height() const override { return FBitmap.Height(); }
  void AssignTo(TBitmap& dest) const override;
  const TBitmap& Bitmap() const { return FBitmap; }

private:
  TBitmap FBitmap;
};

class TPlatformBitmapGraphic : public TIEImageGraphic {
public:
  static constexpr const char* ClassName = "TBitmap";
};
class TPlatformIconGraphic : public TIEImageGraphic {
public:
  static constexpr const char* ClassName = "TIcon";
};
class TPlatformMetafileGraphic : public TIEImageGraphic {
public:
  static constexpr const char* ClassName = "TMetafile";
};
class TPlatformPNGGraphic : public TIEImageGraphic {
public:
  static constexpr const char* ClassName = "TdxPNGImage";
};
class TPlatformJPEGGraphic : public TIEImageGraphic {
public:
  static constexpr const char* ClassName = "TJPEGImage";
};

// The WBMP picture (TWBMPImage) in the registry.
class TWBMPGraphic : public TGraphic {
public:
  static constexpr const char* ClassName = "TWBMPImage";
  void LoadFromStream(TStream& stream) override { FImage.LoadFromStream(stream); }
  void SaveToStream(TStream& stream) override { FImage.SaveToStream(stream); }
  int Width() const override { return FImage.GetWidth(); }
  int Height() const override { return FImage.GetHeight(); }
  void AssignTo(TBitmap& dest) const override;
  TWBMPImage& Image() { return FImage; }

private:
  mutable TWBMPImage FImage;
};

// "bmp", "dib", "rle", "ico", "wmf", "emf" and "png" for the pictures above.
void RegisterPlatformPictures(TPictureRegistry& registry);
// "WBMP" ("WBmp image").
void RegisterWBMPPicture(TPictureRegistry& registry);
// "jpg", "jpeg", "jpe" and "jfif".
void RegisterJPEGPicture(TPictureRegistry& registry);
