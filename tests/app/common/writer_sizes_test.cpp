// Every output type of the command line at the sizes people have: one table
// of writers (with the options that change how they lay out their data), each
// writing every pixel form it stores at sizes that cross its strips, blocks,
// runs, row padding and code-size changes, through the command line's own
// saver. Debian's readers (writerchecks.h) must find the picture's size and
// its pixels (exactly, or within a floor for the lossy formats), and the
// command line's own loader the same, since users convert both ways.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <tuple>

#include "app/cmdline/commandline.h"
#include "app/common/imageplugins.h"
#include "app/common/outputsave.h"
#include "ieimage/core/ieutils.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/io/iesetupio.h"
#include "ieimage/proc/ieresample.h"
#include "readfile.h"
#include "tempdir.h"
#include "writerchecks.h"

namespace writer_sizes_test {

namespace {

using namespace writerchecks;
using F = TForm;

// A format's own test of a file besides reading its pixels.
enum class TValidator : uint8_t {
  None,
  TIFF,      // libtiff's tiffinfo reads every strip, tiffcp copies the file into another layout, without a word
  TIFFCopy,  // tiffcp only: tiffinfo cannot read a subsampled JPEG strip of one pixel, libtiff's own neither
  PNG,       // pngcheck
  PDF,       // qpdf --check
};

// What a format keeps of the picture.
enum class TStores : uint8_t {
  Source,  // the picture itself
  Icon,    // the picture resampled to the first icon size (the icon writer's way)
  RawRGB,  // headerless rows: red, green, blue bytes a pixel, or one bit a pixel (set: white)
  Layers,  // a layers file, which no other program reads: our layers loader only
};

struct TRow {
  const char* Name;
  const char* Extension;  // with its dot
  std::vector<TForm> Forms = {};
  std::vector<TSize> Sizes = {};
  TReader Reader;
  TCriteria Criteria = {};
  void (*Options)(TIOParamsVals&) = nullptr;  // the writer's options, after the form's bits and samples
  TValidator Validator = TValidator::None;
  TStores Stores = TStores::Source;
  bool OwnReader = true;        // the command line reads the type back
  bool PaperOfPicture = false;  // PostScript and PDF pages of the picture's size (the batch's custom size)
  bool Batch = false;           // saved as the batch and the main window's Convert save
  bool EightBit = false;        // the saver hands the writer 8-bit samples of a 16-bit picture
  const char* Coder = "";       // ImageMagick's name of the format, when the extension is no name of its
  // The reader of black and white pictures, when Reader misreads them.
  std::optional<TReader> BWReader = std::nullopt;
  // The longest side our own reader reads at the picture's size (0: any).
  int OwnLimit = 0;
  // Pictures of a form and size each, written instead of every form at
  // every size (for the large ones).
  std::vector<std::pair<TForm, TSize>> Cases = {};
};

void PrintTo(const TRow& row, std::ostream* os) { *os << row.Name; }

// The sizes of the issue: one pixel, odd sizes, long thin pictures across
// 4096 and 8192 pixels. Each row adds the sizes its format's own arithmetic asks for.
std::vector<TSize> With(std::initializer_list<TSize> more) {
  std::vector<TSize> sizes = {{1, 1}, {7, 3}, {4095, 17}, {17, 4095}, {8191, 9}};
  sizes.insert(sizes.end(), more);
  return sizes;
}

const TCriteria kExact{};
const TCriteria kBinaryAlpha{TAlphaKept::Binary};
const TCriteria kNoAlpha{TAlphaKept::Dropped};
// JPEG at the default quality, 4:2:0: a lost or shifted band shows far above these.
const TCriteria kJPEG{TAlphaKept::Dropped, 24, 48};

void TIFFCompression(TIOParamsVals& p, int code) { p.TIFF_COMPRESSION = code; }

const TRow kTIFF[] = {
    {.Name = "tif",
     .Extension = ".tif",
     .Forms = {F::BW, F::Palette, F::Gray, F::RGB, F::Alpha, F::Gray16, F::RGB48},
     .Sizes = With({{301, 2}}),
     .Reader = TReader::PIL,
     .Validator = TValidator::TIFF},
    // Strips of about 512 KB of bitmap rows, as many as their rows need: the
    // phone's 4032 x 3024 and 6000 x 929 of 3-byte pixels, and the sizes of
    // the fewest pixels whose rows leave more than a strip over the first
    // count for 6-byte pixels and for 3 bytes with their alpha.
    {.Name = "tif_large",
     .Extension = ".tif",
     .Reader = TReader::PIL,
     .Validator = TValidator::TIFF,
     .Cases = {{F::RGB, {4032, 3024}}, {F::RGB, {6000, 929}}, {F::RGB48, {8827, 99}}, {F::Alpha, {8761, 399}}}},
    {.Name = "tif_lzw",
     .Extension = ".tif",
     .Forms = {F::BW, F::Palette, F::Gray, F::RGB, F::Alpha, F::Gray16, F::RGB48},
     .Sizes = With({{301, 2}}),
     .Reader = TReader::PIL,
     .Options = [](TIOParamsVals& p) { TIFFCompression(p, 5); },
     .Validator = TValidator::TIFF},
    {.Name = "tif_lzw_large",
     .Extension = ".tif",
     .Reader = TReader::PIL,
     .Options = [](TIOParamsVals& p) { TIFFCompression(p, 5); },
     .Validator = TValidator::TIFF,
     .Cases = {{F::RGB48, {8827, 99}}, {F::Alpha, {8761, 399}}}},
    {.Name = "tif_packbits",
     .Extension = ".tif",
     .Forms = {F::BW, F::Palette, F::RGB, F::RGB48},
     .Sizes = With({{301, 2}}),
     .Reader = TReader::PIL,
     .Options = [](TIOParamsVals& p) { TIFFCompression(p, 8); },
     .Validator = TValidator::TIFF},
    // Deflate writes one strip.
    {.Name = "tif_deflate",
     .Extension = ".tif",
     .Forms = {F::BW, F::Palette, F::RGB},
     .Sizes = With({{301, 2}}),
     .Reader = TReader::PIL,
     .Options = [](TIOParamsVals& p) { TIFFCompression(p, 9); },
     .Validator = TValidator::TIFF},
    {.Name = "tif_fax_rle",
     .Extension = ".tif",
     .Forms = {F::BW},
     .Sizes = With({}),
     .Reader = TReader::PIL,
     .Options = [](TIOParamsVals& p) { TIFFCompression(p, 1); },
     .Validator = TValidator::TIFF},
    {.Name = "tif_g3",
     .Extension = ".tif",
     .Forms = {F::BW},
     .Sizes = With({}),
     .Reader = TReader::PIL,
     .Options = [](TIOParamsVals& p) { TIFFCompression(p, 2); },
     .Validator = TValidator::TIFF},
    {.Name = "tif_g3_2d",
     .Extension = ".tif",
     .Forms = {F::BW},
     .Sizes = With({}),
     .Reader = TReader::PIL,
     .Options = [](TIOParamsVals& p) { TIFFCompression(p, 3); },
     .Validator = TValidator::TIFF},
    {.Name = "tif_g4",
     .Extension = ".tif",
     .Forms = {F::BW},
     .Sizes = With({{6000, 929}}),
     .Reader = TReader::PIL,
     .Options = [](TIOParamsVals& p) { TIFFCompression(p, 4); },
     .Validator = TValidator::TIFF},
    {.Name = "tif_jpeg",
     .Extension = ".tif",
     .Forms = {F::Gray, F::RGB},
     .Sizes = With({{33, 9}}),
     .Reader = TReader::PIL,
     .Criteria = kJPEG,
     .Options = [](TIOParamsVals& p) { TIFFCompression(p, 7); },
     .Validator = TValidator::TIFFCopy},
};

const TRow kRaster[] = {
    {.Name = "png",
     .Extension = ".png",
     .Forms = {F::BW, F::Palette, F::Gray, F::RGB, F::Alpha, F::Gray16, F::RGB48},
     .Sizes = With({{5, 9}}),
     .Reader = TReader::PIL,
     .Validator = TValidator::PNG},
    {.Name = "png_interlaced",
     .Extension = ".png",
     .Forms = {F::BW, F::Palette, F::RGB, F::Alpha},
     .Sizes = With({{5, 9}, {2, 2}}),
     .Reader = TReader::PIL,
     .Options = [](TIOParamsVals& p) { p.PNG_INTERLACED = true; },
     .Validator = TValidator::PNG},
    // Blocks of 8 and 16 pixels; a 33 x 9 picture ends inside both.
    {.Name = "jpg",
     .Extension = ".jpg",
     .Forms = {F::Gray, F::RGB},
     .Sizes = With({{33, 9}}),
     .Reader = TReader::PIL,
     .Criteria = kJPEG},
    {.Name = "jpg_progressive",
     .Extension = ".jpg",
     .Forms = {F::RGB},
     .Sizes = With({{33, 9}}),
     .Reader = TReader::PIL,
     .Criteria = kJPEG,
     .Options = [](TIOParamsVals& p) { p.JPEG_PROGRESSIVE = true; }},
    {.Name = "jng",
     .Extension = ".jng",
     .Forms = {F::RGB},
     .Sizes = With({{33, 9}}),
     .Reader = TReader::Magick,
     .Criteria = kJPEG},
    // 255 x 17 pixels fill the code table between the clear codes several times.
    {.Name = "gif",
     .Extension = ".gif",
     .Forms = {F::BW, F::Palette, F::Gray, F::Alpha, F::Gray16},
     .Sizes = With({{255, 17}}),
     .Reader = TReader::PIL,
     .Criteria = kBinaryAlpha},
    {.Name = "gif_interlaced",
     .Extension = ".gif",
     .Forms = {F::Palette, F::BW},
     .Sizes = With({{3, 3}, {5, 9}}),
     .Reader = TReader::PIL,
     .Criteria = kBinaryAlpha,
     .Options = [](TIOParamsVals& p) { p.GIF_INTERLACED = true; }},
    // Rows padded to 4 bytes; runs of 255 and literal groups in the run-length forms.
    {.Name = "bmp",
     .Extension = ".bmp",
     .Forms = {F::BW, F::Palette, F::Gray, F::RGB, F::Alpha, F::Gray16, F::RGB48},
     .Sizes = With({{601, 4}}),
     .Reader = TReader::Magick,
     .Criteria = kNoAlpha,
     .EightBit = true},
    {.Name = "bmp_rle8",
     .Extension = ".bmp",
     .Forms = {F::Palette, F::Gray},
     .Sizes = With({{601, 4}}),
     .Reader = TReader::Magick,
     .Options = [](TIOParamsVals& p) { p.BMP_COMPRESSION = 1; }},
    {.Name = "bmp_rle4",
     .Extension = ".bmp",
     .Forms = {F::BW},
     .Sizes = With({{601, 4}}),
     .Reader = TReader::Magick,
     .Options = [](TIOParamsVals& p) { p.BMP_COMPRESSION = 1, p.BITSPERSAMPLE = 4; }},
    {.Name = "bmp_core",
     .Extension = ".bmp",
     .Forms = {F::Palette, F::RGB},
     .Sizes = With({{601, 4}}),
     .Reader = TReader::Magick,
     .Options = [](TIOParamsVals& p) { p.BMP_VERSION = 2; }},
    {.Name = "ppm",
     .Extension = ".ppm",
     .Forms = {F::Gray, F::RGB, F::Alpha, F::Gray16, F::RGB48},
     .Sizes = With({{9, 2}}),
     .Reader = TReader::PIL,
     .Criteria = kNoAlpha,
     .EightBit = true},
    {.Name = "pgm", .Extension = ".pgm", .Forms = {F::Gray}, .Sizes = With({{9, 2}}), .Reader = TReader::PIL},
    {.Name = "pbm", .Extension = ".pbm", .Forms = {F::BW}, .Sizes = With({{9, 2}}), .Reader = TReader::PIL},
    {.Name = "pxm",
     .Extension = ".pxm",
     .Forms = {F::BW, F::Gray, F::RGB},
     .Sizes = With({{9, 2}}),
     .Reader = TReader::PIL},
    {.Name = "wbmp",
     .Extension = ".wbmp",
     .Forms = {F::BW},
     .Sizes = With({{255, 255}, {256, 300}}),
     .Reader = TReader::Magick},
    {.Name = "wbmp_batch",
     .Extension = ".wbmp",
     .Forms = {F::BW},
     .Sizes = With({{255, 255}, {256, 300}}),
     .Reader = TReader::Magick,
     .Batch = true},
    {.Name = "wap_batch",
     .Extension = ".wap",
     .Forms = {F::BW},
     .Sizes = With({{256, 300}}),
     .Reader = TReader::Magick,
     .Batch = true,
     .Coder = "wbmp:"},
    // Code blocks of 64 x 64 (PIL puts a 1-bit sample at 128).
    {.Name = "jp2",
     .Extension = ".jp2",
     .Forms = {F::BW, F::Gray, F::RGB, F::Alpha, F::Gray16, F::RGB48},
     .Sizes = With({{65, 33}}),
     .Reader = TReader::Magick,
     .EightBit = true},
    {.Name = "j2k",
     .Extension = ".j2k",
     .Forms = {F::BW, F::Gray, F::RGB},
     .Sizes = With({{65, 33}}),
     .Reader = TReader::Magick},
    // Runs of at most 63, odd row lengths padded to even.
    {.Name = "pcx",
     .Extension = ".pcx",
     .Forms = {F::BW, F::Palette, F::Gray, F::RGB, F::RGB48},
     .Sizes = With({{601, 5}, {127, 3}}),
     .Reader = TReader::GraphicsMagick,
     .EightBit = true},
    {.Name = "pcx_raw",
     .Extension = ".pcx",
     .Forms = {F::BW, F::RGB},
     .Sizes = With({{127, 3}}),
     .Reader = TReader::GraphicsMagick,
     .Options = [](TIOParamsVals& p) { p.PCX_COMPRESSION = 0; }},
    {.Name = "pcx_4bit",
     .Extension = ".pcx",
     .Forms = {F::BW},
     .Sizes = With({{127, 3}}),
     .Reader = TReader::GraphicsMagick,
     .Options = [](TIOParamsVals& p) { p.BITSPERSAMPLE = 4; }},
    {.Name = "dcx",
     .Extension = ".dcx",
     .Forms = {F::BW, F::Palette, F::RGB, F::RGB48},
     .Sizes = With({{127, 3}}),
     .Reader = TReader::GraphicsMagick,
     .EightBit = true},
    // Runs and raw packets of at most 128 pixels.
    {.Name = "tga",
     .Extension = ".tga",
     .Forms = {F::BW, F::Palette, F::Gray, F::RGB, F::Alpha, F::RGB48},
     .Sizes = With({{601, 5}, {259, 3}}),
     .Reader = TReader::PIL,
     .EightBit = true},
    {.Name = "tga_rle",
     .Extension = ".tga",
     .Forms = {F::Palette, F::Gray, F::RGB},
     .Sizes = With({{601, 5}, {259, 3}}),
     .Reader = TReader::PIL,
     .Options = [](TIOParamsVals& p) { p.TGA_COMPRESSED = true; }},
    // The first icon size, 64 x 64, of 8 bits (a quantized palette) and of 32 bits.
    {.Name = "ico",
     .Extension = ".ico",
     .Forms = {F::BW, F::RGB, F::Alpha},
     .Sizes = With({{64, 64}}),
     .Reader = TReader::PIL,
     .Criteria = {TAlphaKept::Binary, 22, 30},
     .Stores = TStores::Icon},
    {.Name = "ico_32",
     .Extension = ".ico",
     .Forms = {F::RGB, F::Alpha},
     .Sizes = With({{64, 64}}),
     .Reader = TReader::PIL,
     .Options = [](TIOParamsVals& p) { p.ICO_IMAGEBITS[0] = 32; },
     .Stores = TStores::Icon},
    {.Name = "lyr",
     .Extension = ".lyr",
     .Forms = {F::BW, F::Palette, F::RGB, F::Alpha, F::RGB48},
     .Sizes = With({}),
     .Reader = TReader::PIL,
     .Stores = TStores::Layers},
    {.Name = "pcc",
     .Extension = ".pcc",
     .Forms = {F::BW, F::RGB},
     .Sizes = With({{127, 3}}),
     .Reader = TReader::GraphicsMagick,
     .Coder = "pcx:"},
    {.Name = "raw",
     .Extension = ".raw",
     .Forms = {F::BW, F::RGB, F::Alpha},
     .Sizes = With({}),
     .Reader = TReader::PIL,
     .Criteria = kNoAlpha,
     .Stores = TStores::RawRGB,
     .OwnReader = false},
    // Runs of 128 in every channel's rows, 16-bit channels.
    // A transparent picture is also the document's layer (its merged image
    // is not matted on white, as psd-tools expects). psd-tools cuts the rows
    // of 1-bit channels to whole bytes, ImageMagick reads no indexed document.
    {.Name = "psd",
     .Extension = ".psd",
     .Forms = {F::BW, F::Palette, F::Gray, F::RGB, F::Alpha, F::RGB48},
     .Sizes = With({{601, 5}}),
     .Reader = TReader::PsdTools,
     .Criteria = kBinaryAlpha,
     .BWReader = TReader::Magick},
};

// The multi-resolution tiles of FlashPIX and the plug-in's HDF rasters.
const TRow kFlashPIXHDF[] = {
    // FlashPIX: tiles of 64 x 64 (the edge tiles hold the picture's pixels
    // only) and levels halved down to one tile; a gray picture in one channel.
    {.Name = "fpx",
     .Extension = ".fpx",
     .Forms = {F::BW, F::Palette, F::Gray, F::RGB},
     .Sizes = With({{17, 13}, {65, 64}, {129, 1}}),
     .Reader = TReader::PIL},
    {.Name = "fpx_large",
     .Extension = ".fpx",
     .Reader = TReader::PIL,
     .Cases = {{F::RGB, {4032, 3024}}, {F::Gray, {4032, 3024}}, {F::Palette, {4032, 3024}}}},
    {.Name = "fpx_batch",
     .Extension = ".fpx",
     .Forms = {F::Gray, F::RGB},
     .Sizes = {{17, 13}},
     .Reader = TReader::PIL,
     .Batch = true},
    // HDF raster images through the HDF plug-in: 8 bits (with the palette of
    // a palette picture) or 24; run-length rows in the 8-bit ones.
    {.Name = "hdf",
     .Extension = ".hdf",
     .Forms = {F::BW, F::Palette, F::Gray, F::RGB},
     .Sizes = With({{17, 13}}),
     .Reader = TReader::Hdf},
    {.Name = "hdf_large",
     .Extension = ".hdf",
     .Reader = TReader::Hdf,
     .Cases = {{F::RGB, {4032, 3024}}, {F::Gray, {4032, 3024}}, {F::Palette, {4032, 3024}}}},
    {.Name = "hdf_batch",
     .Extension = ".hdf",
     .Forms = {F::Palette, F::RGB},
     .Sizes = {{17, 13}},
     .Reader = TReader::Hdf,
     .Batch = true},
};

const TRow kPages[] = {
    // Group 4 for black and white, run-length rows per channel for colour.
    {.Name = "ps",
     .Extension = ".ps",
     .Forms = {F::BW, F::Palette, F::RGB},
     .Sizes = With({}),
     .Reader = TReader::Ghostscript,
     .OwnReader = false,
     .PaperOfPicture = true},
    {.Name = "eps_rle",
     .Extension = ".eps",
     .Forms = {F::BW, F::RGB},
     .Sizes = With({}),
     .Reader = TReader::Ghostscript,
     .Options = [](TIOParamsVals& p) { p.PS_COMPRESSION = 0; },
     .OwnReader = false,
     .PaperOfPicture = true},
    {.Name = "ps_g3",
     .Extension = ".ps",
     .Forms = {F::BW},
     .Sizes = With({}),
     .Reader = TReader::Ghostscript,
     .Options = [](TIOParamsVals& p) { p.PS_COMPRESSION = 2; },
     .OwnReader = false,
     .PaperOfPicture = true},
    {.Name = "ps_jpeg",
     .Extension = ".ps",
     .Forms = {F::RGB},
     .Sizes = With({{33, 9}}),
     .Reader = TReader::Ghostscript,
     .Criteria = kJPEG,
     .Options = [](TIOParamsVals& p) { p.PS_COMPRESSION = 3; },
     .OwnReader = false,
     .PaperOfPicture = true},
    // The page as the command line makes it (A4), its image as poppler
    // extracts it; the codings on pages of the picture's size, drawn by Ghostscript.
    {.Name = "pdf",
     .Extension = ".pdf",
     .Forms = {F::BW, F::Palette, F::RGB},
     .Sizes = With({}),
     .Reader = TReader::PdfImages,
     .Validator = TValidator::PDF,
     .OwnReader = false},
    {.Name = "pdf_raw",
     .Extension = ".pdf",
     .Forms = {F::BW, F::RGB},
     .Sizes = With({}),
     .Reader = TReader::Ghostscript,
     .Options = [](TIOParamsVals& p) { p.PDF_COMPRESSION = 0; },
     .OwnReader = false,
     .PaperOfPicture = true},
    {.Name = "pdf_rle",
     .Extension = ".pdf",
     .Forms = {F::BW},
     .Sizes = With({}),
     .Reader = TReader::Ghostscript,
     .Options = [](TIOParamsVals& p) { p.PDF_COMPRESSION = 1; },
     .OwnReader = false,
     .PaperOfPicture = true},
    {.Name = "pdf_g3",
     .Extension = ".pdf",
     .Forms = {F::BW},
     .Sizes = With({}),
     .Reader = TReader::Ghostscript,
     .Options = [](TIOParamsVals& p) { p.PDF_COMPRESSION = 3; },
     .OwnReader = false,
     .PaperOfPicture = true},
    {.Name = "pdf_lzw",
     .Extension = ".pdf",
     .Forms = {F::BW, F::RGB},
     .Sizes = With({}),
     .Reader = TReader::Ghostscript,
     .Options = [](TIOParamsVals& p) { p.PDF_COMPRESSION = 5; },
     .OwnReader = false,
     .PaperOfPicture = true},
    {.Name = "pdf_jpeg",
     .Extension = ".pdf",
     .Forms = {F::RGB},
     .Sizes = With({{33, 9}}),
     .Reader = TReader::Ghostscript,
     .Criteria = kJPEG,
     .Options = [](TIOParamsVals& p) { p.PDF_COMPRESSION = 4; },
     .OwnReader = false,
     .PaperOfPicture = true},
    // Macroblocks of 16 x 16.
    {.Name = "hdp",
     .Extension = ".hdp",
     .Forms = {F::Gray, F::RGB},
     .Sizes = With({{33, 9}}),
     .Reader = TReader::Jxr,
     .Criteria = kJPEG},
    {.Name = "wdp_lossless",
     .Extension = ".wdp",
     .Forms = {F::Gray, F::RGB},
     .Sizes = With({{33, 9}}),
     .Reader = TReader::Jxr,
     .Options = [](TIOParamsVals& p) { p.HDP_LOSSLESS = true; }},
    // Metafiles: one bitmap (EMF: tiles of 4096 pixels a side at most, which
    // libemf2svg reads); our reader draws them at 8000 pixels a side at most.
    {.Name = "wmf",
     .Extension = ".wmf",
     .Forms = {F::BW, F::Palette, F::RGB},
     .Sizes = With({}),
     .Reader = TReader::WmfSvg,
     .OwnLimit = IEMetafileSizeLimit},
    {.Name = "emf",
     .Extension = ".emf",
     .Forms = {F::BW, F::Palette, F::RGB},
     .Sizes = With({{9, 4097}}),
     .Reader = TReader::EmfSvg,
     .OwnLimit = IEMetafileSizeLimit},
};

// One written file and what it holds.
struct TWritten {
  TForm Form;
  TSize Size;
  std::string File;
};

std::string NameOf(const TWritten& w) {
  return std::string(FormName(w.Form)) + " " + std::to_string(w.Size.W) + " x " + std::to_string(w.Size.H);
}

// The picture the file must hold.
std::unique_ptr<TIEBitmap> ExpectedPicture(const TRow& row, const TWritten& w) {
  auto b = std::make_unique<TIEBitmap>();
  TIOParamsVals params;
  TSource(w.Form, w.Size.W, w.Size.H).Fill(*b, params);
  if (row.EightBit && Sixteen(w.Form)) b->SetPixelFormat(ie24RGB);
  if (row.Stores == TStores::Icon) {
    const bool oneBit = b->GetPixelFormat() == ie1g;
    if (!oneBit) b->SetPixelFormat(ie24RGB);  // as the saver hands it over
    TIOParamsVals defaults;
    auto icon = std::make_unique<TIEBitmap>();
    icon->Allocate(defaults.ICO_IMAGESIZES[0].Width, defaults.ICO_IMAGESIZES[0].Height, oneBit ? ie1g : ie24RGB);
    if (icon->GetWidth() == b->GetWidth() && icon->GetHeight() == b->GetHeight()) return b;
    // One pixel stretches over the icon.
    const bool onePixel = b->GetWidth() == 1 && b->GetHeight() == 1;
    IEResampleBitmap(*b, *icon, oneBit || onePixel ? rfNone : rfFastLinear, nullptr, nullptr);
    return icon;
  }
  return b;
}

// A headerless file as the rows of its picture.
TPicture ReadRaw(const TWritten& w) {
  TPicture p;
  const std::string bytes = ReadWholeFile(w.File);
  const bool oneBit = w.Form == TForm::BW;
  const size_t rowBytes = oneBit ? (size_t(w.Size.W) + 7) / 8 : size_t(w.Size.W) * 3;
  if (bytes.size() != rowBytes * w.Size.H) {
    p.Error = std::to_string(bytes.size()) + " bytes, not " + std::to_string(rowBytes * w.Size.H);
    return p;
  }
  p.Width = w.Size.W, p.Height = w.Size.H;
  p.Bytes.reserve(size_t(p.Width) * p.Height * 4);
  for (int y = 0; y < p.Height; ++y) {
    const auto* row = reinterpret_cast<const uint8_t*>(bytes.data()) + rowBytes * y;
    for (int x = 0; x < p.Width; ++x) {
      if (oneBit) {
        const uint8_t v = IEGetBitAt(row, x) ? 255 : 0;
        p.Bytes.insert(p.Bytes.end(), {v, v, v, 255});
      } else {
        p.Bytes.insert(p.Bytes.end(), {row[3 * x], row[3 * x + 1], row[3 * x + 2], 255});
      }
    }
  }
  return p;
}

// The tool's complaints about each file ("" for none): one run for all, and
// one for each file when the tool complained, to tell which.
std::vector<std::string> Validate(TValidator validator, const std::vector<std::string>& files,
                                  const std::string& folder) {
  std::vector<std::string> complaints(files.size());
  std::function<std::string(const std::string&)> run;
  switch (validator) {
    case TValidator::None:
      return complaints;
    case TValidator::TIFF:
    case TValidator::TIFFCopy:
      if (!HaveTool("tiffinfo") || !HaveTool("tiffcp")) return complaints;
      run = [&](const std::string& list) {
        return RunOutput((validator == TValidator::TIFF ? "tiffinfo -D" + list + " 2>&1 >/dev/null; " : "") +
                         "tiffcp -c none" + list + " '" + folder + "/copy.tif' 2>&1");
      };
      break;
    case TValidator::PNG:
      if (!HaveTool("pngcheck")) return complaints;
      run = [](const std::string& list) { return RunOutput("pngcheck -q" + list + " 2>&1"); };
      break;
    case TValidator::PDF:
      if (!HaveTool("qpdf")) return complaints;
      run = [](const std::string& list) {
        // Status 0: no errors, no warnings.
        return RunOutput("for f in" + list +
                         "; do qpdf --check \"$f\" >/dev/null 2>&1 || echo \"$f: qpdf --check $?\"; done");
      };
      break;
  }
  std::string list;
  for (const std::string& f : files) list += " '" + f + "'";
  if (run(list).empty()) return complaints;
  for (size_t i = 0; i < files.size(); ++i) complaints[i] = run(" '" + files[i] + "'");
  return complaints;
}

// Writes the picture of form and size to file as the row's path does; false
// with the reason when nothing was written.
bool Save(const TRow& row, TForm form, TSize size, const std::string& file, std::string& error) {
  TIEImageIO io;
  TSource(form, size.W, size.H).Fill(*io.WorkingBitmap(), io.Params);
  if (row.Options) row.Options(io.Params);
  if (row.PaperOfPicture) {
    io.Params.PS_PAPERWIDTH = io.Params.PDF_PAPERWIDTH = size.W;
    io.Params.PS_PAPERHEIGHT = io.Params.PDF_PAPERHEIGHT = size.H;
  }
  // As the command line and the batch do before their first file.
  if (OutputMayNeedImagePlugins(row.Extension)) RegisterImagePlugins();
  if (row.Batch) return SaveBatchOutput(io, file, OutputTypeOf(row.Extension), error);
  std::ostringstream errors;
  TCommandLineRun run;
  run.Errors = &errors;
  const bool saved = SaveImageByExtension(io, file, run);
  error = errors.str();
  return saved;
}

// One written file of a row.
struct TRowFile {
  const TRow* Row;
  TWritten File;
};

// The file's independent reader: sixteen-bit pictures through ImageMagick's
// 16-bit samples. Files of one reader, coder and options are read in one run.
using TReadKey = std::tuple<TReader, std::string, bool>;  // reader, coder, 16-bit
TReadKey ReadKeyOf(const TRowFile& f) {
  const TRow& row = *f.Row;
  if (Sixteen(f.File.Form)) return {TReader::Magick16, row.Coder, true};
  return {f.File.Form == TForm::BW && row.BWReader ? *row.BWReader : row.Reader, row.Coder, false};
}

// What went wrong with each row's files, by row.
using TFaults = std::map<const TRow*, std::vector<std::string>>;

// Compares one file with the picture it must hold: by the independent reader
// (or its bytes), the format's own tool, and our own reader.
void CheckFile(const TRowFile& f, const TPicture* back, const std::string& complaint, TFaults& faults) {
  const TRow& row = *f.Row;
  const TWritten& w = f.File;
  std::vector<std::string>& out = faults[&row];
  const auto fault = [&](const std::string& by, const std::string& what) {
    if (!what.empty()) out.push_back(NameOf(w) + ", " + by + ": " + what);
  };
  const std::unique_ptr<TIEBitmap> expected = ExpectedPicture(row, w);
  if (row.Stores == TStores::RawRGB)
    fault("as its bytes", Compare(ReadRaw(w), *expected, row.Criteria));
  else if (back)
    fault("by the independent reader", Compare(*back, *expected, row.Criteria));
  fault("the format's tool says", complaint);
  if (!row.OwnReader || (row.OwnLimit && std::max(w.Size.W, w.Size.H) > row.OwnLimit)) return;
  TIEImageIO io;
  std::ostringstream errors;
  TCommandLineRun run;
  run.Errors = &errors;
  bool loaded;
  if (row.Stores == TStores::Layers) {
    io.LoadFromFileLayers(w.File, 26);
    loaded = !io.Aborting;
  } else {
    loaded = LoadImageForCommandLine(io, w.File, -1, run);
  }
  TCriteria own = row.Criteria;
  own.Scale16 = 1;
  fault("by our own reader", loaded ? Compare(*io.WorkingBitmap(), *expected, own) : "not read: " + errors.str());
}

// Writes every file of the rows, reads each reader's files in as few runs
// as it can (a tool's start costs more than a small picture; in the optimised
// run only, see ReadBackByOutsideTools), checks them.
TFaults RunRows(const std::vector<const TRow*>& rows, const std::string& folder) {
  TFaults faults;
  std::vector<TRowFile> written;
  for (const TRow* row : rows) {
    faults[row];
    std::vector<std::pair<TForm, TSize>> cases = row->Cases;
    for (const TForm form : row->Forms)
      for (const TSize& size : row->Sizes) cases.push_back({form, size});
    for (const auto& [form, size] : cases) {
      const TWritten w{form, size,
                       folder + "/" + row->Name + "_" + FormName(form) + "_" + std::to_string(size.W) + "x" +
                           std::to_string(size.H) + row->Extension};
      std::string error;
      if (Save(*row, form, size, w.File, error))
        written.push_back({row, w});
      else
        faults[row].push_back(NameOf(w) + ": not written: " + error);
    }
  }
  // Runs of at most 16 megapixels, so that no run holds many large pictures at once.
  std::map<TReadKey, std::vector<std::vector<size_t>>> runs;
  std::map<TReadKey, int64_t> pixels;
  for (size_t i = 0; ReadBackByOutsideTools() && i < written.size(); ++i) {
    const TRow& row = *written[i].Row;
    if (row.Stores == TStores::RawRGB || row.Stores == TStores::Layers) continue;
    const TReadKey key = ReadKeyOf(written[i]);
    const int64_t area = int64_t{written[i].File.Size.W} * written[i].File.Size.H;
    if (runs[key].empty() || pixels[key] + area > (int64_t{16} << 20)) {
      runs[key].emplace_back();
      pixels[key] = 0;
    }
    runs[key].back().push_back(i);
    pixels[key] += area;
  }
  std::map<TValidator, std::vector<size_t>> checked;
  for (size_t i = 0; ReadBackByOutsideTools() && i < written.size(); ++i)
    checked[written[i].Row->Validator].push_back(i);
  std::vector<std::string> complaints(written.size());
  for (const auto& [validator, list] : checked) {
    std::vector<std::string> files;
    for (const size_t i : list) files.push_back(written[i].File.File);
    const std::vector<std::string> said = Validate(validator, files, folder);
    for (size_t k = 0; k < list.size(); ++k) complaints[list[k]] = said[k];
  }
  std::vector<bool> done(written.size(), false);
  for (const auto& [key, keyRuns] : runs)
    for (const std::vector<size_t>& run : keyRuns) {
      std::vector<std::string> files;
      std::vector<TSize> sizes;
      for (const size_t i : run) {
        files.push_back(written[i].File.File);
        sizes.push_back(written[i].File.Size);
      }
      const std::vector<TPicture> back = ReadPictures(std::get<0>(key), files, sizes, folder, std::get<1>(key));
      for (size_t k = 0; k < run.size(); ++k) {
        CheckFile(written[run[k]], &back[k], complaints[run[k]], faults);
        done[run[k]] = true;
      }
    }
  for (size_t i = 0; i < written.size(); ++i)
    if (!done[i]) CheckFile(written[i], nullptr, complaints[i], faults);
  return faults;
}

// The rows of one table, run together the first time one of them is asked for.
class WriterSizes : public ::testing::TestWithParam<TRow> {
protected:
  // row is the table's own (GetParam gives a copy).
  static const std::vector<std::string>& FaultsOf(const TRow* row, const std::vector<const TRow*>& table) {
    static TempDir folder;
    static TFaults faults;
    if (!faults.count(row)) {
      std::vector<const TRow*> ready;  // rows whose tools are here
      for (const TRow* r : table)
        if (MissingTool(r->Reader).empty() && MissingTool(TReader::Magick16).empty()) ready.push_back(r);
      faults.merge(RunRows(ready, folder.File("")));
    }
    return faults[row];
  }
};

template <size_t N>
std::vector<const TRow*> Pointers(const TRow (&rows)[N]) {
  std::vector<const TRow*> out;
  for (const TRow& row : rows) out.push_back(&row);
  return out;
}

// The table a row belongs to, and the row in it.
std::pair<std::vector<const TRow*>, const TRow*> TableOf(const TRow& row);

TEST_P(WriterSizes, EveryFormAtEverySizeReadsBack) {
  const TRow& row = GetParam();
  for (const TReader reader : {row.Reader, TReader::Magick16})
    if (const std::string missing = MissingTool(reader); !missing.empty()) GTEST_SKIP() << missing << " missing";
  const auto [table, self] = TableOf(row);
  for (const std::string& fault : FaultsOf(self, table)) ADD_FAILURE() << fault;
}

// The largest picture a format's fields hold is written at its size; a
// pixel more fails on the command line and leaves no file (never a file whose
// header holds a size cut to its field).
TEST(WriterLimits, TheLargestSizeAFormatHoldsAndNoMore) {
  struct TLimit {
    const char* Extension;
    TForm Form;
    TSize Largest, Beyond;
    TReader Reader;
    TCriteria Criteria = kExact;
  };
  const TLimit limits[] = {
      {".gif", F::Palette, {65535, 1}, {65536, 1}, TReader::PIL},
      {".gif", F::Palette, {1, 65535}, {1, 65536}, TReader::PIL},
      {".tga", F::RGB, {65535, 1}, {65536, 1}, TReader::PIL},
      {".tga", F::RGB, {1, 65535}, {1, 65536}, TReader::PIL},
      // The window ends at 65535; a plane line's length is an even 16-bit number.
      {".pcx", F::BW, {65536, 1}, {65537, 1}, TReader::GraphicsMagick},
      {".pcx", F::RGB, {65534, 1}, {65535, 1}, TReader::GraphicsMagick},
      {".pcx", F::RGB, {1, 65536}, {1, 65537}, TReader::GraphicsMagick},
      {".dcx", F::Palette, {65534, 1}, {65535, 1}, TReader::GraphicsMagick},
      {".psd", F::RGB, {30000, 1}, {30001, 1}, TReader::PsdTools},
      {".jpg", F::RGB, {65500, 1}, {65501, 1}, TReader::PIL, kJPEG},
      {".wmf", F::RGB, {32767, 1}, {32768, 1}, TReader::WmfSvg},
      {".wmf", F::RGB, {1, 32767}, {1, 32768}, TReader::WmfSvg},
  };
  TempDir dir;
  std::map<TReader, std::vector<std::string>> files;
  std::map<TReader, std::vector<TSize>> sizes;
  std::map<TReader, std::vector<const TLimit*>> written;
  for (const TLimit& limit : limits) {
    SCOPED_TRACE(std::string(limit.Extension) + " " + std::to_string(limit.Largest.W) + " x " +
                 std::to_string(limit.Largest.H));
    const TRow row{"limit", limit.Extension, {}, {}, limit.Reader};
    const std::string largest = dir.File("largest" + std::to_string(&limit - limits) + limit.Extension);
    const std::string beyond = dir.File("beyond" + std::to_string(&limit - limits) + limit.Extension);
    std::string error;
    EXPECT_FALSE(Save(row, limit.Form, limit.Beyond, beyond, error));
    EXPECT_FALSE(std::filesystem::exists(beyond));
    ASSERT_TRUE(Save(row, limit.Form, limit.Largest, largest, error)) << error;
    files[limit.Reader].push_back(largest);
    sizes[limit.Reader].push_back(limit.Largest);
    written[limit.Reader].push_back(&limit);
  }
  for (const auto& [reader, list] : files) {
    if (!ReadBackByOutsideTools() || !MissingTool(reader).empty()) continue;
    const std::vector<TPicture> back = ReadPictures(reader, list, sizes[reader], dir.File(""));
    for (size_t i = 0; i < back.size(); ++i) {
      const TLimit& limit = *written[reader][i];
      TIEBitmap expected;
      TIOParamsVals params;
      TSource(limit.Form, limit.Largest.W, limit.Largest.H).Fill(expected, params);
      EXPECT_EQ(Compare(back[i], expected, limit.Criteria), "")
          << limit.Extension << " " << limit.Largest.W << " x " << limit.Largest.H;
    }
  }
}

std::string RowName(const ::testing::TestParamInfo<TRow>& info) { return info.param.Name; }

std::pair<std::vector<const TRow*>, const TRow*> TableOf(const TRow& row) {
  for (const std::vector<const TRow*>& table :
       {Pointers(kTIFF), Pointers(kRaster), Pointers(kPages), Pointers(kFlashPIXHDF)})
    for (const TRow* r : table)
      if (std::string(r->Name) == row.Name) return {table, r};
  return {};
}

INSTANTIATE_TEST_SUITE_P(TIFF, WriterSizes, ::testing::ValuesIn(kTIFF), RowName);
INSTANTIATE_TEST_SUITE_P(Raster, WriterSizes, ::testing::ValuesIn(kRaster), RowName);
INSTANTIATE_TEST_SUITE_P(Pages, WriterSizes, ::testing::ValuesIn(kPages), RowName);
INSTANTIATE_TEST_SUITE_P(FlashPIXHDF, WriterSizes, ::testing::ValuesIn(kFlashPIXHDF), RowName);

}  // namespace

}  // namespace writer_sizes_test
