#pragma once
// TWBMPImage: a wireless bitmap (type 0) as a picture: the file's header
// values and packed rows (TWBMPFile), and a one-bit plain bitmap built from
// them on demand. The command line and the batch load ".wbmp", ".wbm" and
// ".wap" files through it and save ".wbmp" and ".wap" files.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ieimage/bitmap/vclbitmap.h"
#include "ieimage/core/ieclipboard.h"
#include "platform/stream.h"

class TWBMPFile {
public:
  int32_t Height = 0;
  int32_t Width = 0;
  uint16_t Type = 0;         // 0: black and white
  uint16_t FixedHeader = 0;
  std::vector<uint8_t> Data;  // the packed rows, top row first

  // The four header integers, then every byte left in the stream. Raises
  // EInvalidGraphic for an integer cut by the end or longer than four bytes,
  // or a size whose rows the data cannot come near to filling.
  void LoadFromStream(TStream& stream);
  // The header integers and the data.
  void SaveToStream(TStream& stream) const;
};

class TIEBitmap;

// A type-0 file from the stream's position straight into bitmap (ie1g, white
// set), read a row at a time: nothing else holds the pixels. Rows past the
// data are black, and the answer says what was kept (IECodecCutNote's
// texts; "" for a whole file). Raises as TWBMPFile::LoadFromStream.
std::string LoadWBMPBitmap(TStream& stream, TIEBitmap& bitmap);

class TWBMPImage {
public:
  TWBMPImage() = default;
  TWBMPImage(const TWBMPImage&) = delete;
  TWBMPImage& operator=(const TWBMPImage&) = delete;

  // Reads the file; the bitmap is built when it is first asked for.
  void LoadFromStream(TStream& stream);
  void LoadFromFile(const std::string& fileName);
  // Writes the bitmap (built from the file first when it never was) with the
  // file's type and fixed header: pixels nearer white than black are white.
  // The bitmap becomes that one-bit black and white picture.
  void SaveToStream(TStream& stream);
  void SaveToFile(const std::string& fileName);

  // The cached pf1bit bitmap (index 0 black, 1 white), built from the rows
  // when absent; rows the data do not reach stay black.
  TBitmap& GetBitmap();
  // From another image: its size and data (not its type, header or bitmap);
  // a bitmap this image has already built stays until it is replaced.
  void Assign(const TWBMPImage& source);
  // From a plain bitmap: becomes the cached bitmap (the file follows on saving).
  void Assign(const TBitmap& source);
  // The cached bitmap, without building it (none: the destination is emptied).
  void AssignTo(TBitmap& dest) const;

  int GetWidth() const { return FBitmap ? FBitmap->Width() : FFile.Width; }
  int GetHeight() const { return FBitmap ? FBitmap->Height() : FFile.Height; }
  bool GetEmpty() const { return FBitmap ? FBitmap->Empty() : FFile.Width == 0 || FFile.Height == 0; }
  // The cached bitmap's colour table; none while the bitmap is not built.
  const std::vector<TRGBQuad>* GetPalette() const { return FBitmap ? &FBitmap->ColorTable() : nullptr; }
  // A picture's size follows its data: both raise EInvalidGraphicOperation.
  void SetWidth(int width);
  void SetHeight(int height);
  const TWBMPFile& GetFile() const { return FFile; }

  // Onto the open clipboard (the caller opens, empties and closes it):
  // the bitmap as a DIB, and the picture written as a file under "WBmp
  // image" (iecfWBMP); nothing for an empty picture. Raises
  // EInvalidGraphicOperation "Could not save to the clipboard" when the file
  // cannot be placed.
  void SaveToClipboardFormat(TIEClipboard& clipboard);
  // From clipboard data of format (fetched from the open clipboard when data
  // is empty): a "WBmp image" loads as a file, a DIB becomes the bitmap;
  // other formats, or no DIB, raise EInvalidGraphicOperation "Unknown
  // clipboard format".
  void LoadFromClipboardFormat(TIEClipboard& clipboard, TIEClipFormat format, std::vector<uint8_t> data = {});

private:
  std::unique_ptr<TBitmap> FBitmap;
  TWBMPFile FFile;
};
