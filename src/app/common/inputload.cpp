/*
 * Loads one input file into the working bitmap of a TIEImageIO, either by a detected type number
 * (LoadBatchTyped) or by the file's extension (LoadBatchByExtension). Both hand special kinds such
 * as wireless bitmaps, videos and metafiles to their own loaders, which mostly turn exceptions
 * into an error text and finish with CheckLoaded. Loaders report failure by returning false with
 * the error filled in. Pages count from 1 for callers and from 0 for the libraries beneath.
 * Metafiles can also be drawn smaller to fit a box, with their full size kept in the parameters.
 */
#include "app/common/inputload.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>

#include "app/common/loadnotes.h"
#include "app/common/imageplugins.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/ieutils.h"
#include "ieimage/io/iedetect.h"
#include "ieimage/io/iebandpipe.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/io/iesetupio.h"
#include "platform/childdecoder.h"
#include "platform/formstorage.h"
#include "platform/metafile.h"
#include "readers/anifile.h"
#include "readers/bitmap24.h"
#include "readers/mngimage.h"
#include "readers/readerload.h"
#include "readers/wbmpimage.h"

namespace {

// Entries are lower case with the dot and are compared exactly, so names must go through
// LowerExtension first.
constexpr const char* kPostScriptExtensions[] = {".pdf", ".ps",  ".eps",  ".ps2",  ".ps3",  ".ai",
                                                 ".epi", ".epsf", ".epsi", ".ept", ".eps2", ".eps3"};

constexpr const char* kNoReader = "no reader for this type of file";

// Wireless bitmaps have no signature: their extensions name them.
constexpr const char* kWBMPExtensions[] = {".wbmp", ".wbm", ".wap"};

constexpr const char* kVideoExtensions[] = {".avi", ".mp4", ".m4v", ".mkv", ".webm", ".mov", ".wmv", ".asf",
                                           ".mpg", ".mpeg", ".ts", ".m2ts", ".flv", ".ogv", ".3gp", ".vob"};

// Background for metafiles loaded without form options, by type or by extension.
constexpr TColor kWhite = 0xFFFFFF;

// Wireless bitmaps (type 0), read as the WBMP picture reads them, straight
// into the image.
bool LoadWBMPPicture(TIEImageIO& io, const std::string& fileName, std::string& error) {
  try {
    TFileStream file(fileName, fmOpenRead | fmShareDenyNone);
    // The reader's return value goes to LOAD_DAMAGE, so a damaged picture can still count as
    // loaded; CheckLoaded below decides by the bitmap, not by this field.
    io.Params.LOAD_DAMAGE = LoadWBMPBitmap(file, *io.WorkingBitmap());
  } catch (const std::exception& e) {
    error = ExceptionReason(e);
    return false;
  }
  return CheckLoaded(io, error);
}

// ".ani": the frame strip as the caller's options draw it; ".mng" and
// ".jng": the first frame through libmng.
bool LoadCursorOrNetworkGraphic(TIEImageIO& io, const std::string& fileName, const std::string& extension,
                                const TReaderLoadOptions& readers, std::string& error) {
  try {
    if (extension == ".ani") {
      io.WorkingBitmap()->Assign(LoadAnimatedCursorStrip(fileName, readers.CursorBackground, readers.CursorVertical,
                                                         readers.CursorDecreaseColors));
    } else {
      TMemoryStream file;
      file.LoadFromFile(fileName);
      // An empty result is no failure: it means the first frame cannot be handed over as a single
      // PNG and has to be composed on a canvas in the other branch.
      std::vector<uint8_t> png = NGFirstFrameAsPNG(file.Bytes());
      if (!png.empty()) {
        // One opaque image fills the first frame: decoded straight into the image.
        file.TakeBytes();
        TMemoryStream frame(std::move(png));
        io.LoadFromStreamPNG(frame);
        // Brings the PNG to the same 24-bit format that the canvas branch produces. An aborted
        // load is skipped, since CheckLoaded rejects it anyway.
        if (!io.Aborting && io.WorkingBitmap()->GetPixelFormat() != ie24RGB) io.WorkingBitmap()->SetPixelFormat(ie24RGB);
      } else {
        // Declared outside the inner block so that the reader object is destroyed before the
        // conversion, while its canvas lives on here.
        TBitmap frame;
        {
          TNGBitmap picture;
          picture.FirstFrameOnly = true;
          picture.LoadFromStream(file);
          frame = std::move(static_cast<TBitmap&>(picture));  // the canvas, not copied
        }
        IEMoveVclBitmapTo24(frame, *io.WorkingBitmap());
      }
    }
  } catch (const std::exception& e) {
    error = ExceptionReason(e);
    return false;
  }
  return CheckLoaded(io, error);
}

// Types that detection can give but that hold no single image to convert:
// PostScript and PDF (read by extension), vector objects and layers.
bool IsWithoutImage(int32_t fileType) { return fileType == 17 || fileType == 18 || (fileType >= 25 && fileType <= 27); }

// Types read by the I/O object's typed loaders (plug-in types from 29 up).
bool HasTypedLoader(int32_t fileType) {
  // Types 9, 10, 15, 16, 22 and 23 must stay in this list although LoadBatchTyped sends them to
  // other loaders: it asks here first and would refuse them otherwise. Type 0 is not listed and
  // gives false.
  switch (fileType) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 11: case 12: case 13: case 14:
    case 16: case 19: case 20: case 21: case 24: case 28: case 9: case 10: case 15: case 22: case 23: return true;
    default: return fileType > 28;
  }
}

// Spreads count grays evenly from black to white: with 16 entries the step is 17, so entry 1 is 17
// and entry 15 is 255; with 256 each entry is its own index. count must be at least 2, as 1 would
// divide by zero.
void SetGrayPalette(TIEBitmap& bitmap, int count) {
  for (int i = 0; i < count; ++i) {
    const uint32_t v = static_cast<uint32_t>(i * 255 / (count - 1));
    bitmap.SetPaletteColor(i, v | v << 8 | v << 16);
  }
}

// The colour map is three blocks of 256 bytes, one per channel, not triples: entry 3 is made of
// bytes 3, 259 and 515, the first going to the low byte. A map shorter than 768 bytes cannot hold
// all three blocks, so a gray ramp is used. count must not exceed 256.
void SetKitPalette(TIEBitmap& bitmap, const TGflBitmap& page, int count) {
  if (page.ColorMap.size() < 768) {
    SetGrayPalette(bitmap, count);
    return;
  }
  for (int i = 0; i < count; ++i)
    bitmap.SetPaletteColor(i, page.ColorMap[i] | page.ColorMap[256 + i] << 8 | page.ColorMap[512 + i] << 16);
}

}  // namespace

// The error_code form of the call does not throw for a missing or unreadable file; the caller gets
// an empty date instead.
TInputDate ReadInputDate(const std::string& fileName) {
  std::error_code ec;
  const auto date = std::filesystem::last_write_time(fileName, ec);
  if (ec) return std::nullopt;
  return date;
}

std::string LowerExtension(const std::string& fileName) { return IELowerCase(IEExtractFileExt(fileName, true)); }

int32_t BatchDetectFileType(const std::string& fileName) {
  // A .pcd name gets 0 without a look at its content. InputMayNeedImagePlugins treats 0 as a file
  // that a plug-in might take.
  if (LowerExtension(fileName) == ".pcd") return 0;
  return IEDetectFileFormat(fileName, false);
}

bool IsPostScriptExtension(const std::string& lowerExtension) {
  for (const char* e : kPostScriptExtensions)
    if (lowerExtension == e) return true;
  return false;
}

// Copies a decoded page into a bitmap of the matching format. A page with an unsupported depth,
// such as 16 bits, or with inconsistent sizes is refused before target is touched; after that only
// a failed allocation gives false.
bool GflBitmapToIEBitmap(const TGflBitmap& page, TIEBitmap& target) {
  // A binary page is packed at 1 bit per pixel whatever BytesPerPixel says.
  const int bits = page.Type == GFL_BINARY ? 1 : page.BytesPerPixel * 8;
  TIEPixelFormat format;
  switch (bits) {
    case 1: format = ie1g; break;
    case 4:
    case 8: format = ie8p; break;
    case 24: format = ie24RGB; break;
    case 32: format = ie32RGB; break;
    default: return false;
  }
  // Taken as 64-bit so that width times bits cannot overflow. Rows round up to whole bytes: 10
  // pixels need 2 bytes at 1 bit and 30 at 24 bits.
  const int64_t width = page.Width, height = page.Height;
  const int64_t rowBytes = (width * bits + 7) / 8;
  // The order matters: a positive width makes rowBytes at least 1, so a BytesPerLine that passes
  // the third test cannot be zero in the division. Dividing the data size, rather than multiplying
  // height by line length, avoids overflow and proves that every row lies within the data.
  if (width <= 0 || height <= 0 || page.BytesPerLine < rowBytes ||
      static_cast<int64_t>(page.Data.size()) / page.BytesPerLine < height)
    return false;
  if (!target.Allocate(page.Width, page.Height, format)) return false;
  if (format == ie8p) {
    target.SetPaletteLen(bits == 4 ? 16 : 256);
    SetKitPalette(target, page, target.GetPaletteLen());
  }
  for (int y = 0; y < page.Height; ++y) {
    // The source advances by its full line length, but only rowBytes are copied, so its padding is
    // left behind and the target keeps its own row layout.
    const uint8_t* src = page.Data.data() + page.BytesPerLine * y;
    uint8_t* row = target.GetScanline(y);
    if (bits == 4) {
      for (int64_t x = 0; x < width; ++x) row[x] = (x & 1) ? src[x / 2] & 0x0F : src[x / 2] >> 4;
    } else {
      std::memcpy(row, src, static_cast<size_t>(rowBytes));
    }
  }
  return true;
}

// Renders one page at the given resolution. Success is judged by the library's code alone, without
// CheckLoaded, since there is no I/O object here.
bool LoadPostScriptPageBatch(const std::string& fileName, uint16_t resolution, int page, TIEBitmap& target,
                             std::string& error) {
  TGflLoadParams params;
  gflGetDefaultLoadParams(params);
  // The library writes straight into the bitmap's scanlines, so its byte order and padding must
  // match theirs: at 10 pixels wide, 30 bytes of colour in a row of 32.
  params.ColorModel = GFL_BGR;
  params.LinePadding = 4;
  params.Resolution = resolution;
  // ImageWanted counts from 0, so page 3 asks for 2. Page 1, and also 0 or -1, keeps the default.
  if (page > 1) params.ImageWanted = page - 1;
  // The rows go straight into the image, blue, green, red.
  class TRows : public TGflRowTarget {
  public:
    explicit TRows(TIEBitmap& bitmap) : FBitmap(bitmap) {}
    // The size is known only once the page is being decoded, so the bitmap is allocated here; Row
    // relies on this having succeeded.
    bool Begin(int32_t width, int32_t height) override { return FBitmap.Allocate(width, height, ie24RGB); }
    uint8_t* Row(int32_t y) override { return FBitmap.GetScanline(y); }

  private:
    TIEBitmap& FBitmap;
  } rows(target);
  const TGflError code = gflLoadPage(fileName, params, rows, nullptr);
  if (code != GFL_NO_ERROR) {
    // Rows may already have been written when the page fails, so the partial image is dropped.
    target.FreeImage(true);
    error = gflGetErrorString(code);
    return false;
  }
  return true;
}

// The final test shared by most loaders. An aborted load fails even if it left pixels behind. The
// error is written only on failure, and a reason recorded by the reader goes before the general
// text.
bool CheckLoaded(TIEImageIO& io, std::string& error) {
  const TIEBitmap* bitmap = io.WorkingBitmap();
  // A picture whose rows went to a writer as they were read leaves the bitmap empty.
  const bool streamed = io.RowPipe && io.RowPipe->Streamed();
  if (!io.Aborting && bitmap && (!bitmap->IsEmpty() || streamed)) return true;
  error = io.Params.LOAD_FAILREASON.empty() ? "the file is damaged or of a kind this program cannot read"
                                            : io.Params.LOAD_FAILREASON;
  return false;
}

// Runs load and, if it fails, replaces its error with a more telling one where there is one. A
// decoder host failure noted during this load comes first; next comes a failure from registering
// the plug-ins, but only for a file that may need them. Otherwise the error from load stands.
bool WithHostFailureReason(const std::string& fileName, std::string& error, const std::function<bool()>& load) {
  // Must exist before load runs, because its reason is read afterwards to explain that load.
  TChildFailureNote host;
  const bool loaded = load();
  if (loaded) return true;
  if (!host.Reason().empty()) error = host.Reason();
  else if (!ImagePluginsHostFailure().empty() && InputMayNeedImagePlugins(fileName)) error = ImagePluginsHostFailure();
  return false;
}

// Loads by detected type number. The refusals come first, then the kinds with loaders of their
// own, and what remains goes to the I/O object's typed loader. The page is used only for videos
// and for types 1, 2 and 19; the rest ignore it.
bool LoadBatchTyped(TIEImageIO& io, const std::string& fileName, int32_t fileType, int page, std::string& error) {
  if (IsWithoutImage(fileType)) {
    error = "the file holds no single image to convert";
    return false;
  }
  if (!HasTypedLoader(fileType)) {
    error = kNoReader;
    return false;
  }
  if (fileType == 16) return LoadWBMPPicture(io, fileName, error);
  if (fileType == 15 || fileType == 22 || fileType == 23) return LoadBatchVideo(io, fileName, page, error);
  if (fileType == 9 || fileType == 10) return LoadBatchMetafile(io, fileName, -1, -1, kWhite, error);
  // The index has to be in the parameters before the load below reads them. Page 3 becomes index
  // 2, and -1 leaves the index as the caller set it.
  if (page != -1 && (fileType == 1 || fileType == 2 || fileType == 19)) io.Params.SetImageIndex(page - 1);
  try {
    io.LoadFromFileFormat(fileName, fileType);
  } catch (const std::exception& e) {
    error = ExceptionReason(e);
    return false;
  }
  return CheckLoaded(io, error);
}

// Loads by name alone, without looking at the content, so the first matching group wins. The
// resolution matters only to PostScript and PDF, the page to those and to videos.
bool LoadBatchByExtension(TIEImageIO& io, const std::string& fileName, uint16_t resolution, int page,
                          const TReaderLoadOptions& readers, std::string& error) {
  const std::string extension = LowerExtension(fileName);
  if (IsPostScriptExtension(extension)) return LoadPostScriptPageBatch(fileName, resolution, page, *io.WorkingBitmap(), error);
  for (const char* e : kWBMPExtensions)
    if (extension == e) return LoadWBMPPicture(io, fileName, error);
  if (extension == ".wmf" || extension == ".emf") return LoadBatchMetafile(io, fileName, -1, -1, kWhite, error);
  if (IsVideoExtension(extension)) return LoadBatchVideo(io, fileName, page, error);
  if (extension == ".ani" || extension == ".mng" || extension == ".jng")
    return LoadCursorOrNetworkGraphic(io, fileName, extension, readers, error);
  // Whether an extension belongs to the readers depends on the options too, so the same name can
  // be accepted for one caller and end in the error below for another.
  if (IsReaderExtension(extension, readers)) {
    if (!LoadReaderFile(fileName, *io.WorkingBitmap(), readers, error, &io.Params.LOAD_DAMAGE)) return false;
    return CheckLoaded(io, error);
  }
  error = "not an image file this program knows";
  return false;
}

bool IsVideoExtension(const std::string& lowerExtension) {
  for (const char* e : kVideoExtensions)
    if (lowerExtension == e) return true;
  return false;
}

bool LoadBatchVideo(TIEImageIO& io, const std::string& fileName, int page, std::string& error) {
  // The count serves as the test of whether the file opened: zero or less is taken as unreadable.
  const int32_t count = io.OpenMediaFile(fileName);
  if (count <= 0) {
    error = "not a video file this program can read";
    return false;
  }
  // Frames count from 0 here: page 3 loads frame 2, and a page of 0 or less loads the first.
  io.LoadFromMediaFile(page > 0 ? page - 1 : 0);
  io.CloseMediaFile();
  return CheckLoaded(io, error);
}

// Uses an I/O object of its own, so no caller's image or parameters are disturbed. The result is
// passed on as it came, so zero or less means there are no frames to read.
int CountVideoFrames(const std::string& fileName) {
  TIEImageIO io;
  const int32_t count = io.OpenMediaFile(fileName);
  io.CloseMediaFile();
  return count;
}

// A width or height of -1 leaves that side to the drawing's own proportion or size. The background
// is set on io before the drawing is made and is not put back afterwards.
bool LoadBatchMetafile(TIEImageIO& io, const std::string& fileName, int width, int height, TColor background,
                       std::string& error) {
  io.SetBackground(background);
  try {
    io.LoadFromFileMetafile(fileName, width, height, true);
  } catch (const std::exception& e) {
    error = ExceptionReason(e);
    return false;
  }
  return CheckLoaded(io, error);
}

TReaderLoadOptions ReaderOptionsOf(const TFormValues& options) {
  TReaderLoadOptions readers{options.Int("PCDGroup_ItemIndex"), true, true};
  readers.CursorBackground = static_cast<uint32_t>(options.Int("ElColorCombo3_SelectedColor"));
  readers.CursorVertical = options.Bool("CheckBox30_Checked");
  readers.CursorDecreaseColors = options.Bool("CheckBox9_Checked");
  return readers;
}

// Finds the largest size within the box that keeps the proportion. It only ever shrinks: false
// means that a size is below 1 or that the drawing already fits, and width and height are then
// left unset.
bool FitDrawingSize(int64_t fullWidth, int64_t fullHeight, int boxWidth, int boxHeight, int& width, int& height) {
  if (boxWidth < 1 || boxHeight < 1 || fullWidth < 1 || fullHeight < 1 ||
      (fullWidth <= boxWidth && fullHeight <= boxHeight))
    return false;
  // The tighter side decides: 4000 x 3000 in a box of 800 x 800 gives 0.2 and 0.267, so the scale
  // is 0.2 and the result 800 x 600.
  const double scale = std::min(double(boxWidth) / double(fullWidth), double(boxHeight) / double(fullHeight));
  // The small addition keeps a product that rounding left just under a whole number, such as
  // 599.9999999, from losing a pixel. The lower bound keeps thin drawings alive: 10000 x 1 in 100
  // x 100 would otherwise get height 0.
  width = static_cast<int>(std::clamp<double>(std::floor(double(fullWidth) * scale + 1e-6), 1, boxWidth));
  height = static_cast<int>(std::clamp<double>(std::floor(double(fullHeight) * scale + 1e-6), 1, boxHeight));
  return true;
}

namespace {

// The size of the full drawing of a metafile at width x height (-1: its
// own proportion or size, as LoadBatchMetafile takes them), from its
// header; false when the header does not tell it (a plain WMF tells it only
// to the library that plays it).
bool MetafileFullSize(const std::string& fileName, int width, int height, int& fullWidth, int& fullHeight) {
  uint8_t head[128] = {};
  std::ifstream file(fileName, std::ios::binary);
  // A file shorter than the buffer, or one that did not open, is no special case: gcount below
  // passes on how many bytes really came.
  file.read(reinterpret_cast<char*>(head), sizeof head);
  bool enhanced = false;
  int64_t ownWidth = 0, ownHeight = 0;
  // The second call needs the sizes that the first one fills in, so it runs only when the header
  // could be read.
  return ReadMetafileHeaderSize(head, size_t(file.gcount()), enhanced, ownWidth, ownHeight) &&
         IEMetafileRenderSize(ownWidth, ownHeight, width, height, IEMetafileSizeLimit, fullWidth, fullHeight);
}

}  // namespace

// Loads a metafile with the size and background from the form, reduced to fit the box when it
// would be larger. A box side of 0 or less turns the reduction off.
bool LoadInputMetafile(TIEImageIO& io, const std::string& fileName, const TFormValues& options, std::string& error,
                       int boxWidth, int boxHeight) {
  // A size typed in the form counts only while its box is ticked; otherwise, or when the text
  // gives no number, the side is -1.
  int width = options.Bool("CheckBox5_Checked") ? options.IntOfText("Edit7_Text", -1) : -1;
  int height = options.Bool("CheckBox6_Checked") ? options.IntOfText("Edit2_Text", -1) : -1;
  const TColor background = options.Bool("CheckBox31_Checked")
                                ? static_cast<TColor>(options.Int("ElColorCombo2_SelectedColor"))
                                : io.GetBackground();
  int fullWidth = 0, fullHeight = 0, fitWidth = 0, fitHeight = 0;
  // Evaluated left to right: the full size must be known before it can be fitted. When the header
  // does not tell it, the drawing is loaded at the requested size, even if that exceeds the box.
  const bool smaller = boxWidth > 0 && boxHeight > 0 && MetafileFullSize(fileName, width, height, fullWidth, fullHeight) &&
                       FitDrawingSize(fullWidth, fullHeight, boxWidth, boxHeight, fitWidth, fitHeight);
  if (smaller) width = fitWidth, height = fitHeight;
  if (!LoadBatchMetafile(io, fileName, width, height, background, error)) return false;
  // Records the size the drawing would have had, not the reduced one: a 4000 x 3000 drawing loaded
  // at 800 x 600 still tells 4000 x 3000. Without a reduction these fields are not touched here.
  if (smaller) io.Params.ORIGINALWIDTH = fullWidth, io.Params.ORIGINALHEIGHT = fullHeight;
  return true;
}
