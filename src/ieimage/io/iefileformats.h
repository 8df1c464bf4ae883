#pragma once
// The file-type registry: one ordered table naming every image format by its
// FileType code, with its description, extensions, save-dialog pages and the
// procedures that read, write and recognise it.
//
// FileType codes: 0 not recognised, 1 TIFF, 2 GIF, 3 JPEG, 4 PCX, 5 BMP, 6 icon,
// 7 cursor, 8 PNG, 9 WMF, 10 EMF, 11 Targa, 12 PBM/PGM/PPM, 13 JPEG 2000 file,
// 14 JPEG 2000 code stream, 15 AVI (no entry), 16 wireless bitmap,
// 17 PostScript, 18 PDF, 19 DCX, 20 camera RAW, 21 headerless raw pixels,
// 24 Photoshop, 25 vector objects, 26 layers, 27 layers and objects, 28 DICOM,
// 29 HD Photo; plug-in formats from 4096 up. 22 and 23 are unused.
//
// Built-in entries carry placeholder procedures that only mark a direction as
// supported: the I/O object reads and writes them through its typed members.
// Only plug-in entries carry working procedures.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ieimage/io/ieprogress.h"
#include "platform/object.h"
#include "platform/stream.h"

class TIEBitmap;
class TIOParamsVals;

// preview: fill the parameters only (size, bits, metadata), no pixels.
using TIEReadProc = std::function<void(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                                       TIEProgressRecord& progress, bool preview)>;
using TIEWriteProc =
    std::function<void(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress)>;
// Content test at the stream's position, which it keeps.
using TIETryProc = std::function<bool(TStream& stream, int32_t fileType)>;

// Save-dialog pages (ParamDialogPages bits).
enum : uint16_t {
  ppJPEG = 1 << 2,
  ppTIFF = 1 << 3,
  ppGIF = 1 << 4,
  ppBMP = 1 << 5,
  ppPCX = 1 << 6,
  ppPNG = 1 << 7,
  ppTGA = 1 << 8,
  ppJ2000 = 1 << 9,
};

class TIEFileFormatInfo : public TObject {
public:
  int32_t FileType = 0;
  std::string Description;    // "TIFF Bitmap"
  std::string ExtensionList;  // upper case, no dots, ";"-separated: "TIF;TIFF;FAX"
  bool IsBuiltIn = false;
  uint16_t ParamDialogPages = 0;
  TIEReadProc ReadProc;    // empty: cannot be read
  TIEWriteProc WriteProc;  // empty: cannot be written
  TIETryProc TryProc;      // empty: never recognised by content
};

// The placeholders of the built-in entries.
void IENoReadProc(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress,
                  bool preview);
void IENoWriteProc(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress);
bool IENoTryProc(TStream& stream, int32_t fileType);

// Builds the list with the built-in entries (the I/O set-up calls it).
void IERegisterBuiltinFormats();
// Frees every entry and the list (the I/O teardown calls it).
void IEFreeFileFormats();

// Appends an entry; the registry owns it. No duplicate check: lookups find the
// first entry of a code.
void IEAddFileFormat(std::unique_ptr<TIEFileFormatInfo> info);
// Removes and frees the first entry of the code; nothing when there is none.
void IERemoveFileFormat(int32_t fileType);
// The first entry of the code, or nullptr.
TIEFileFormatInfo* IEFindFileFormatInfo(int32_t fileType);
// The entries in registration order (the order of every lookup).
const std::vector<std::unique_ptr<TIEFileFormatInfo>>& IEFileFormats();

// The extension at a 0-based index of the code's list, as stored (upper case,
// no dot); empty when the code has no entry or the list is shorter.
std::string IEFileFormatExt(int32_t fileType, int index);
int IEFileFormatExtCount(int32_t fileType);
// The first entry listing the extension (any case, one leading "." ignored);
// nullptr when none or when the extension is empty.
TIEFileFormatInfo* IEFindFileFormatInfoByExt(const std::string& extension);
// Its FileType, or 0.
int32_t IEExtensionToFileType(const std::string& extension);

// GIF (code 2) is readable while the GIF LZW decoder hook is set and writable
// while the encoder hook is set.
void IEUpdateGIFFormatInfo();

// "Description (EXT)": the entry's description and its first extension; empty
// for a code without an entry.
std::string IEFileTypeCaptionOf(int32_t fileType);

// The number of images in a file, by its extension's entry: the pages of
// TIFF and DCX, the frames of GIF and DICOM, the images of an icon; 1 for any
// other registered type; 0 for an extension without an entry or a file that
// cannot be read.
int IEGetFileImageCount(const std::string& fileName);
