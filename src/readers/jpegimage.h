#pragma once
// TJPEGImage: a JPEG stream as a picture. It keeps the compressed bytes
// (shared between copies) and a decoded plain bitmap, encodes a bitmap given
// to it, and decodes on demand: to 24 bits (blue, green, red), or to 8 bits
// quantised to 236 colours (always so for gray output), optionally pass by
// pass for a progressive stream. The JNG writer uses it to make the colour
// data; the picture registry knows it for "JPE", "JFIF", "JPEG" and "JPG"
// until the library's own JPEG picture is registered over it.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ieimage/bitmap/vclbitmap.h"
#include "platform/stream.h"
#include "readers/graphic.h"

// Failures of the JPEG library: "JPEG error #%d" with its message code.
MORVANE_EXCEPTION(EJPEG, EInvalidGraphic);

// The compressed stream and what its header says; shared by copies.
struct TJPEGData {
  std::vector<uint8_t> Data;
  int32_t Width = 0, Height = 0;
  bool Grayscale = false;  // the stream holds one component
};

// The settings of a TJPEGImage; new images copy JPEGDefaults.
struct TJPEGSettings {
  bool BlockSmoothing = true;
  bool GrayOutput = false;
  int32_t OutputBits = 24;  // of the decoded bitmap: 24, or 8 (quantised)
  int32_t EncodeQuality = 90;  // 1 to 100
  bool ShowPasses = false;  // decode a multi-scan stream pass by pass, drawing each
  bool WriteProgressive = false;  // encode progressively; LoadFromStream sets it from the stream
  bool FastDecode = false;  // fast transform, one-pass quantising, ordered dither
  int32_t ScaleShift = 0;  // decode at 1/1, 1/2, 1/4 or 1/8 (0 to 3)
};

extern TJPEGSettings JPEGDefaults;

// Bits per pixel of the screen the pictures are shown on (24 unless a display
// says otherwise before the readers start).
void JPEGSetScreenBits(int bitsPerPixel);
int JPEGScreenBits();
// At the readers' start-up: the default output depth follows the screen
// (8 bits on a screen of at most 8 bits per pixel, else 24).
void JPEGStartup();

// The 256-colour halftone palette of screens with at most 8 bits per pixel:
// the 20 static system colours (10 first, 10 last), a 6 x 6 x 6 colour cube
// (levels 0, 51, ... 255) and 20 grays between them.
std::vector<TRGBQuad> JPEGHalftonePalette();

class TJPEGImage : public TGraphic, public TJPEGSettings {
public:
  static constexpr const char* ClassName = "TJPEGImage";
  TJPEGImage();

  // From another image: shares its data and copies its decoded bitmap.
  void Assign(const TJPEGImage& source);
  // From a plain bitmap: new empty data, the bitmap becomes the one to encode.
  void Assign(const TBitmap& source);
  // Into a plain bitmap: the decoded bitmap.
  void AssignTo(TBitmap& dest) const override;
  // Same shared data.
  bool Equals(const TJPEGImage& other) const { return FData == other.FData; }

  // Encodes the current bitmap into new data (quality EncodeQuality, baseline
  // tables, RGB input). An empty bitmap gives empty data. Raises EJPEG.
  void EncodeBitmap();
  // The decoded bitmap, decoding the data first when there is none. While a
  // pass-by-pass decode runs, the bitmap being decoded (for OnProgress).
  TBitmap& DecodedBitmap();

  // The bytes from the stream's position to its end become the data; the
  // header gives size, gray flag and WriteProgressive. Raises EJPEG.
  void LoadFromStream(TStream& stream) override;
  // Encodes first when there is no data, then writes the compressed bytes.
  void SaveToStream(TStream& stream) override;
  // Form streaming: a 32-bit byte count, then the compressed bytes.
  void ReadData(TStream& stream);
  void WriteData(TStream& stream);

  const std::vector<uint8_t>& CompressedData() const { return FData->Data; }
  bool GetEmpty() const;
  int GetWidth() const;
  int GetHeight() const;
  int Width() const override { return GetWidth(); }
  int Height() const override { return GetHeight(); }
  // A JPEG picture's size follows its data: both raise EInvalidGraphicOperation.
  void SetWidth(int width);
  void SetHeight(int height);

  // The decoded bitmap's palette; else the palette set; else, for 24-bit
  // output on a screen of at most 8 bits, the halftone palette (kept as the
  // palette set). Empty: none.
  std::vector<TRGBQuad> GetPalette();
  // A palette to decode 8-bit output to: when it differs from the decoded
  // bitmap's, the bitmap is dropped (if the data can give it again).
  void SetPalette(const std::vector<TRGBQuad>& palette);
  bool PaletteModified() const { return FPaletteModified; }

  // Onto the open clipboard (the caller opens, empties and closes it): the
  // decoded bitmap as a DIB; nothing for an empty picture. Raises
  // EInvalidGraphicOperation "Could not save to the clipboard" when it
  // cannot be placed.
  void SaveToClipboardFormat(TIEClipboard& clipboard);
  // A DIB (fetched from the open clipboard when data is empty) becomes the
  // bitmap to encode, as Assign of a bitmap; other formats, or no DIB, raise
  // EInvalidGraphicOperation "Unknown clipboard format".
  void LoadFromClipboardFormat(TIEClipboard& clipboard, TIEClipFormat format, std::vector<uint8_t> data = {});

  // A change of data or palette.
  std::function<void(TJPEGImage&)> OnChange;

private:
  void NewData();
  void ReadHeader();
  void Changed();
  // Decodes the data into bitmap (the picture's own, drawn while passes arrive).
  void Decode(TBitmap& bitmap);
  std::shared_ptr<TJPEGData> FData;
  std::unique_ptr<TBitmap> FBitmap;
  mutable int FScaledWidth = -1, FScaledHeight = -1;  // size at ScaleShift, once calculated
  std::vector<TRGBQuad> FTempPalette;
  bool FPaletteModified = false;
};

// "JPE", "JFIF", "JPEG" and "JPG" as "JPEG image".
void RegisterJPEGImagePicture(TPictureRegistry& registry);
