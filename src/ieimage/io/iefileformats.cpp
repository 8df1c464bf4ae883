/*
 * Holds the ordered list of image formats and answers lookups by type code and by extension. Rows
 * of a static table become heap entries during set-up, and formats added later are appended behind
 * them, so on a clash the built-in one is found first. Lookups enter through Registry, which makes
 * sure the library is set up; registration and teardown touch List directly. Pointers handed out
 * are borrowed and end with their entry, that is, on removal, on teardown or when the built-in
 * list is built again.
 */
#include "ieimage/io/iefileformats.h"

#include <algorithm>

#include "ieimage/codecs/dicom/dicom.h"
#include "ieimage/codecs/gif/gif.h"
#include "ieimage/codecs/tiff/tiff.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/core/iesetup.h"
#include "ieimage/core/ieutils.h"
#include "ieimage/io/iesetupio.h"

namespace {

using TRegistry = std::vector<std::unique_ptr<TIEFileFormatInfo>>;

// The list itself; the public lookups set the library up first.
TRegistry& List() {
  // Built on first use, so a call during the static initialisation of another source file still
  // finds a constructed list.
  static TRegistry list;
  return list;
}

// IERegisterBuiltinFormats uses List instead: it is part of the set-up started here and would
// otherwise enter it again.
TRegistry& Registry() {
  IEEnsureInitialized();
  return List();
}

struct TBuiltin {
  int32_t FileType;
  const char* Description;
  const char* Extensions;
  uint16_t Pages;
  bool Readable, Writable;
};

// In registration order.
const TBuiltin kBuiltins[] = {
    {1, "TIFF Bitmap", "TIF;TIFF;FAX;G3N;G3F;XIF", ppTIFF, true, true},
    {2, "CompuServe Bitmap", "GIF", ppGIF, true, true},
    {3, "JPEG Bitmap", "JPG;JPEG;JPE;JIF", ppJPEG, true, true},
    {4, "PaintBrush", "PCX", ppPCX, true, true},
    {5, "Windows Bitmap", "BMP;DIB;RLE", ppBMP, true, true},
    {21, "Raw Bitmap", "", 0, true, true},
    {6, "Windows Icon", "ICO", 0, true, true},
    {7, "Windows Cursor", "CUR", 0, true, false},
    {8, "Portable Network Graphics", "PNG", ppPNG, true, true},
    {28, "DICOM Bitmap", "DCM;DIC;DICOM", 0, true, false},
    {9, "Windows Metafile", "WMF", 0, true, false},
    {10, "Enhanced Windows Metafile", "EMF", 0, true, false},
    {11, "Targa Bitmap", "TGA;TARGA;VDA;ICB;VST;PIX", ppTGA, true, true},
    {12, "Portable Pixmap, GrayMap, BitMap", "PXM;PPM;PGM;PBM", 0, true, true},
    {16, "Wireless Bitmap", "WBMP", 0, true, true},
    {13, "JPEG2000", "JP2", ppJ2000, true, true},
    {14, "JPEG2000 Code Stream", "J2K;JPC;J2C", ppJ2000, true, true},
    {17, "PostScript Level 2", "PS;EPS", 0, false, true},
    {18, "Adobe PDF", "PDF", 0, false, true},
    {19, "Multipage PCX", "DCX", 0, true, true},
    {20, "Camera RAW", "CRW;CR2;NEF;RAW;PEF;RAF;X3F;BAY;ORF;SRF;MRW;DCR;SR2", 0, true, false},
    {24, "Photoshop PSD", "PSD", 0, true, true},
    {25, "Vectorial objects", "IEV", 0, true, true},
    {26, "Layers", "LYR", 0, true, true},
    {27, "Layers and objects", "ALL", 0, true, true},
};
const TBuiltin kHDPhoto = {29, "Microsoft HD Photo", "WDP;HDP", 0, true, true};

// HD Photo is registered only when its codec can be used: jxrlib is linked in.
bool HDPhotoUsable() { return true; }

// A direction counts as supported when its procedure is not empty. The cursor row (7) is readable
// but not writable, so it gets ReadProc and an empty WriteProc. TryProc is set in any case but
// answers false.
std::unique_ptr<TIEFileFormatInfo> MakeBuiltin(const TBuiltin& b) {
  auto info = std::make_unique<TIEFileFormatInfo>();
  info->FileType = b.FileType;
  info->Description = b.Description;
  info->ExtensionList = b.Extensions;
  info->IsBuiltIn = true;
  info->ParamDialogPages = b.Pages;
  if (b.Readable) info->ReadProc = IENoReadProc;
  if (b.Writable) info->WriteProc = IENoWriteProc;
  info->TryProc = IENoTryProc;
  return info;
}

TIEFileFormatInfo* Find(TRegistry& list, int32_t fileType) {
  for (auto& info : list)
    if (info->FileType == fileType) return info.get();
  return nullptr;
}

// The items of an extension list, consumed from the left at each ";".
std::vector<std::string> SplitExtensions(const std::string& list) {
  std::vector<std::string> items;
  std::string rest = list;
  // An empty item between two separators is kept, one after a trailing separator is not: "A;;B"
  // gives "A", "", "B", while "A;" gives "A". Without a separator semi is npos and substr takes
  // the whole rest.
  while (!rest.empty()) {
    const size_t semi = rest.find(';');
    items.push_back(rest.substr(0, semi));
    rest = semi == std::string::npos ? std::string() : rest.substr(semi + 1);
  }
  return items;
}

}  // namespace

void IENoReadProc(TStream&, TIEBitmap&, TIOParamsVals&, TIEProgressRecord&, bool) {}
void IENoWriteProc(TStream&, TIEBitmap&, TIOParamsVals&, TIEProgressRecord&) {}
bool IENoTryProc(TStream&, int32_t) { return false; }

void IERegisterBuiltinFormats() {
  TRegistry& list = List();
  // Makes a second call rebuild the list instead of doubling it; formats added in between are
  // dropped as well.
  list.clear();
  for (const TBuiltin& b : kBuiltins) list.push_back(MakeBuiltin(b));
  if (HDPhotoUsable()) list.push_back(MakeBuiltin(kHDPhoto));
}

void IEFreeFileFormats() { List().clear(); }

void IEAddFileFormat(std::unique_ptr<TIEFileFormatInfo> info) {
  if (info) Registry().push_back(std::move(info));
}

void IERemoveFileFormat(int32_t fileType) {
  TRegistry& list = Registry();
  // Just the first match goes. If the code was registered twice, the later entry is what lookups
  // find from then on.
  const auto it = std::find_if(list.begin(), list.end(), [&](const auto& i) { return i->FileType == fileType; });
  if (it != list.end()) list.erase(it);
}

TIEFileFormatInfo* IEFindFileFormatInfo(int32_t fileType) { return Find(Registry(), fileType); }

const std::vector<std::unique_ptr<TIEFileFormatInfo>>& IEFileFormats() { return Registry(); }

std::string IEFileFormatExt(int32_t fileType, int index) {
  const TIEFileFormatInfo* info = IEFindFileFormatInfo(fileType);
  if (!info || index < 0) return std::string();
  const std::vector<std::string> items = SplitExtensions(info->ExtensionList);
  // Code 1 with index 2 gives "FAX"; code 21 has an empty list, so index 0 is already past its
  // end.
  return index < static_cast<int>(items.size()) ? items[index] : std::string();
}

int IEFileFormatExtCount(int32_t fileType) {
  // Counts up to the first empty answer, so an empty item ends the count: "A;;B" counts 1.
  int count = 0;
  while (!IEFileFormatExt(fileType, count).empty()) ++count;
  return count;
}

TIEFileFormatInfo* IEFindFileFormatInfoByExt(const std::string& extension) {
  // Both sides are lowered before comparing, so ".Tif" becomes "tif" and matches "TIF" of code 1.
  std::string ext = IELowerCase(extension);
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  if (ext.empty()) return nullptr;
  for (auto& info : Registry())
    for (const std::string& item : SplitExtensions(info->ExtensionList)) {
      if (item.empty()) break;  // the list's end as the counted lookup sees it
      if (IELowerCase(item) == ext) return info.get();
    }
  return nullptr;
}

int32_t IEExtensionToFileType(const std::string& extension) {
  const TIEFileFormatInfo* info = IEFindFileFormatInfoByExt(extension);
  return info ? info->FileType : 0;
}

void IEUpdateGIFFormatInfo() {
  TIEFileFormatInfo* gif = IEFindFileFormatInfo(2);
  if (!gif) return;
  // The hooks are tested at this moment, so this must run again after one is set or cleared.
  // Without its hook a direction gets an empty procedure, which marks it as unsupported.
  gif->ReadProc = IEGIFLZWDecompressHook ? TIEReadProc(IENoReadProc) : TIEReadProc();
  gif->WriteProc = IEGIFLZWCompressHook ? TIEWriteProc(IENoWriteProc) : TIEWriteProc();
}

std::string IEFileTypeCaptionOf(int32_t fileType) {
  const TIEFileFormatInfo* info = IEFindFileFormatInfo(fileType);
  if (!info) return std::string();
  return info->Description + " (" + IEUpperCase(IEFileFormatExt(fileType, 0)) + ")";
}

int IEGetFileImageCount(const std::string& fileName) {
  const TIEFileFormatInfo* info = IEFindFileFormatInfoByExt(IEExtractFileExt(fileName, true));
  if (!info) {
    // Files of no registered type may be videos: their frames.
    TVideoFile video;
    return video.Open(fileName) ? static_cast<int>(std::min<int64_t>(video.FrameCount(), INT32_MAX)) : 0;
  }
  try {
    switch (info->FileType) {
      // The multi-image formats answer with their counters here, one line each.
      case 1: return IEGetTIFFImageCount(fileName);
      case 2: return IEGetGIFImageCount(fileName);
      case 6: return IEGetICOImageCount(fileName);
      case 19: return IEGetDCXImageCount(fileName);
      case 28: return CountDICOMFrames(fileName);
      // Formats without a counter are answered from the extension alone.
      default: return 1;
    }
  } catch (const std::exception&) {
    return 0;  // a file that cannot be read holds no image
  }
}
