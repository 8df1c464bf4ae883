// The saver of the command line and its options: the format options prepare
// the I/O object's parameter record for the writer that the output's
// extension chooses; "keep" gives outputs the input's date.
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "app/common/formatoptions.h"
#include "app/common/loadnotes.h"
#include "app/common/inputload.h"
#include "app/common/outputsave.h"
#include "app/cmdline/cmdoptions.h"
#include "ieimage/core/ieutils.h"
#include "ieimage/io/iefileformats.h"
#include "ieimage/io/ieimageio.h"
#include "platform/stream.h"
#include "readers/bitmap24.h"
#include "readers/wbmpimage.h"

namespace {

// Reads one row of BatchPaperSizes. An index outside the table returns false and leaves width and
// height as they were. The callers ignore that result, so an option with an unknown paper number
// still succeeds and keeps the page size already in the record.
bool SetPaper(int32_t index, int32_t& width, int32_t& height) {
  if (index < 0 || index >= BatchPaperCount) return false;
  width = BatchPaperSizes[index].Width;
  height = BatchPaperSizes[index].Height;
  return true;
}

// A reference into the I/O object's own record, so what a handler sets stays for the save, and a
// later option overwrites fields that an earlier one also set, such as BITSPERSAMPLE.
TIOParamsVals& Params(TOptionContext& c) { return c.IO.Params; }

// ".wbmp" and ".wap" outputs: the image as a 24-bit plain bitmap, saved by the
// WBMP picture (each pixel black or white, whichever is nearer).
void SaveWBMPPicture(TIEBitmap& image, const std::string& path) {
  // The picture is built from a converted copy, so the working image keeps its pixels and format.
  const TBitmap plain = IEBitmapToVcl24(image);
  TWBMPImage picture;
  picture.Assign(plain);
  picture.SaveToFile(path);
}

// Brings two ways of failing into one: SaveBatchOutput fills error itself, while the WBMP path
// raises and has its exception turned into error and false here. The caller therefore only has to
// look at the result.
bool SaveOutput(TIEImageIO& io, const std::string& path, std::string& error) {
  const std::string extension = LowerExtension(path);
  if (extension != ".wbmp" && extension != ".wap") return SaveBatchOutput(io, path, OutputTypeOf(extension), error);
  try {
    // Raised inside the try so that an empty image gives a reason like any other failed save.
    if (io.WorkingBitmap()->IsEmpty()) throw Exception("there is no image to write");
    SaveWBMPPicture(*io.WorkingBitmap(), path);
    return true;
  } catch (const std::exception& e) {
    error = ExceptionReason(e);
    return false;
  }
}

}  // namespace

bool SaveImageByExtension(TIEImageIO& io, const std::string& path, TCommandLineRun& run) {
  return SaveCheckedOutput(path, run, [&](std::string& error) { return SaveOutput(io, path, error); });
}

// Frames every save, whichever writer the callback uses: TurnPNMStraight passes its own. Both
// refusals come before save is called, so a refused output is never opened for writing. Each
// refusal or failure reports one line, sets run.Failed and returns false.
bool SaveCheckedOutput(const std::string& path, TCommandLineRun& run,
                       const std::function<bool(std::string& error)>& save) {
  // Compares with run.InputPath, which must therefore be set before this call. A result of 0 means
  // that no pages would be lost.
  if (const int pages = PagesLostOnItself(run.InputPath, path)) {
    run.Report(path, "not written: it is the input, and its " + std::to_string(pages) +
                         " pages would be replaced by one (choose another output name)");
    run.Failed = true;
    return false;
  }
  // A value other than 0 is an error number, which strerror turns into the reason.
  if (const int denied = ReplaceDenied(path)) {
    run.Report(path, std::string("not written: the existing file may not be replaced (") + std::strerror(denied) + ")");
    run.Failed = true;
    return false;
  }
  std::string error;
  if (!save(error)) {
    run.Report(path, "not written: " + error);
    run.Failed = true;
    return false;
  }
  // The date is set last because writing the file would change it again. Failing to set it is only
  // reported: the image is written, so run.Failed stays as it was and the result is true.
  if (run.KeepDate && run.InputDate && !SetFileDate(path, *run.InputDate))
    run.Report(path, "the input's date cannot be given to it");
  return true;
}

// Only sets a flag that SaveCheckedOutput reads after all options have run, so the place of "keep"
// among the options does not matter.
bool OptKeep(TOptionFields&, TOptionContext& c) {
  c.Run.KeepDate = true;
  return true;
}

// All fields are read before the record is touched, so an unreadable one changes nothing. In
// "/bmp=(0,4,1)" the fields start at index 6 and give compression 0, colors 4 and version 1.
bool OptBMP(TOptionFields& f, TOptionContext& c) {
  int32_t compression, colors, version;
  if (!f.Number(compression) || !f.Number(colors) || !f.LastNumber(version)) return false;
  TIOParamsVals& p = Params(c);
  p.BMP_COMPRESSION = static_cast<uint8_t>(compression);
  SetSampleColors(p, colors, {{1, 1}, {4, 1}, {8, 1}, {5, 3}, {8, 3}});
  p.BMP_VERSION = static_cast<uint8_t>(version);
  return true;
}

bool OptGIF(TOptionFields& f, TOptionContext& c) {
  int32_t bits, interlace, version;
  if (!f.Number(bits) || !f.Number(interlace) || !f.LastNumber(version)) return false;
  TIOParamsVals& p = Params(c);
  p.BITSPERSAMPLE = bits;
  p.SAMPLESPERPIXEL = 1;
  // Zero switches interlacing on, any other number off.
  p.GIF_INTERLACED = interlace == 0;
  if (version == 0) p.GIF_VERSION = "GIF87a";
  else if (version == 1) p.GIF_VERSION = "GIF89a";
  return true;
}

bool OptTransparent(TOptionFields& f, TOptionContext& c) {
  int32_t r, g, b;
  if (!f.Number(r) || !f.Number(g) || !f.LastNumber(b)) return false;
  TIOParamsVals& p = Params(c);
  p.GIF_TRANSPARENT = true;
  if (r < 0 || r > 255 || g < 0 || g > 255 || b < 0 || b > 255) return false;
  // TRGB is filled in the order blue, green, red: the fields 255,128,0 become {0, 128, 255}.
  p.GIF_TRANSPCOLOR = TRGB{static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r)};
  return true;
}

// Takes the record as a parameter because StartJPEGScanAhead reads the same fields into a record
// of its own, so that the encoder running ahead uses the settings the save will have. When a field
// fails, p is untouched.
bool ReadJPEGOption(TOptionFields& f, TIOParamsVals& p) {
  int32_t quality, smooth, gray, huffman, progressive, dct;
  if (!f.Number(quality) || !f.Number(smooth) || !f.Number(gray) || !f.Number(huffman) || !f.Number(progressive) ||
      !f.LastNumber(dct))
    return false;
  p.JPEG_QUALITY = quality;
  p.JPEG_SMOOTH = smooth;
  p.JPEG_COLORSPACE = gray == 0 ? 1 : 2;  // 0 asks for gray
  // Here and for progressive, 0 means yes.
  p.JPEG_OPTIMALHUFFMAN = huffman == 0;
  p.JPEG_PROGRESSIVE = progressive == 0;
  if (dct >= 0 && dct <= 2) p.JPEG_DCTMETHOD = static_cast<uint8_t>(dct);
  // Set even when gray was asked for; that request is carried by JPEG_COLORSPACE alone.
  p.BITSPERSAMPLE = 8;
  p.SAMPLESPERPIXEL = 3;
  return true;
}

bool OptJPEG(TOptionFields& f, TOptionContext& c) { return ReadJPEGOption(f, Params(c)); }

bool OptTIFF(TOptionFields& f, TOptionContext& c) {
  int32_t compression, photometric;
  if (!f.Number(compression) || !f.LastNumber(photometric)) return false;
  TIOParamsVals& p = Params(c);
  if (compression >= 0 && compression <= 5) p.TIFF_COMPRESSION = static_cast<uint8_t>(compression);
  else if (compression == 6) p.TIFF_COMPRESSION = 8;  // PackBits
  // Starting values that the photometric cases below adjust. The fields "6,5" give compression 8
  // and four samples of 8 bits; photometric 0 or 1 gives one sample of 1 bit.
  p.BITSPERSAMPLE = 8;
  p.SAMPLESPERPIXEL = 3;
  if (photometric >= 0 && photometric <= 7) p.TIFF_PHOTOMETINTEPRET = static_cast<uint8_t>(photometric);
  if (photometric == 0 || photometric == 1) {
    p.BITSPERSAMPLE = 1;
    p.SAMPLESPERPIXEL = 1;
  } else if (photometric == 5) {
    p.SAMPLESPERPIXEL = 4;
  }
  return true;
}

bool OptPNG(TOptionFields& f, TOptionContext& c) {
  int32_t compression, colors, interlace, filter;
  if (!f.Number(compression) || !f.Number(colors) || !f.Number(interlace) || !f.LastNumber(filter)) return false;
  TIOParamsVals& p = Params(c);
  p.PNG_COMPRESSION = compression;
  SetSampleColors(p, colors, {{1, 1}, {8, 1}, {8, 3}});
  p.PNG_INTERLACED = interlace == 0;
  // A number outside the range keeps the filter already in the record, while the other fields
  // still take effect.
  if (filter >= 0 && filter <= 2) p.PNG_FILTER = static_cast<uint8_t>(filter);
  return true;
}

bool OptPCX(TOptionFields& f, TOptionContext& c) {
  int32_t compression, colors;
  if (!f.Number(compression) || !f.LastNumber(colors)) return false;
  TIOParamsVals& p = Params(c);
  if (compression == 0 || compression == 1) p.PCX_COMPRESSION = static_cast<uint8_t>(compression);
  SetSampleColors(p, colors, {{1, 1}, {4, 1}, {8, 1}, {8, 3}});
  return true;
}

bool OptTGA(TOptionFields& f, TOptionContext& c) {
  int32_t compression, colors;
  if (!f.Number(compression) || !f.LastNumber(colors)) return false;
  TIOParamsVals& p = Params(c);
  // Here 1 means compressed, unlike the PNG and GIF interlace fields, where 0 switches the feature
  // on.
  if (compression == 0 || compression == 1) p.TGA_COMPRESSED = compression == 1;
  SetSampleColors(p, colors, {{1, 1}, {8, 1}, {8, 3}});
  return true;
}

// Both fields are indexes into the tables, and only the first entry of each record array is set:
// "1,3" asks for 8 bits and 64 by 64 pixels. An index outside its table keeps the entry.
bool OptICO(TOptionFields& f, TOptionContext& c) {
  static const int32_t kBits[] = {4, 8, 32};
  static const int32_t kSizes[] = {16, 32, 48, 64, 72, 120};
  int32_t colors, size;
  if (!f.Number(colors) || !f.LastNumber(size)) return false;
  TIOParamsVals& p = Params(c);
  if (colors >= 0 && colors <= 2) p.ICO_IMAGEBITS[0] = kBits[colors];
  if (size >= 0 && size <= 5) p.ICO_IMAGESIZES[0] = {kSizes[size], kSizes[size]};
  return true;
}

bool OptDPI(TOptionFields& f, TOptionContext& c) {
  int32_t x, y;
  if (!f.Number(x) || !f.LastNumber(y)) return false;
  TIOParamsVals& p = Params(c);
  p.SetDpiX(x);
  p.SetDpiY(y);
  // EXIF data holds its own resolution, which would otherwise keep the old values beside the new
  // ones.
  if (p.EXIF_HASEXIF) {
    p.EXIF_XRESOLUTION = x;
    p.EXIF_YRESOLUTION = y;
  }
  return true;
}

bool OptEPS(TOptionFields& f, TOptionContext& c) {
  char code;
  int32_t paper;
  std::string title;
  // The code is a single character and the one after it is skipped. The title comes last, so it
  // may hold commas: "/eps=(1,0,Hi, you)" gives code '1', paper 0 and the title "Hi, you".
  if (!f.Char(code) || !f.Number(paper) || !f.LastText(title)) return false;
  // A character that is no digit falls outside the range tested below, as 'x' gives 72, and keeps
  // the compression.
  const int compression = code - '0';
  TIOParamsVals& p = Params(c);
  if (compression >= 0 && compression <= 3) p.PS_COMPRESSION = static_cast<uint8_t>(compression);
  SetPaper(paper, p.PS_PAPERWIDTH, p.PS_PAPERHEIGHT);
  // The title becomes a comment line of the document: a line break in it
  // would start a line of PostScript.
  p.PS_TITLE = IERemoveControlChars(title);
  return true;
}

bool OptPDF(TOptionFields& f, TOptionContext& c) {
  char code;
  int32_t paper;
  std::string author, creator, keywords, producer, subject, title;
  // Only the title may hold commas, since each text before it ends at the next one. Empty texts
  // are accepted: "0,0,Ann,,,,,A, B" before the closing character gives the author "Ann", four
  // empty texts and the title "A, B".
  if (!f.Char(code) || !f.Number(paper) || !f.Text(author) || !f.Text(creator) || !f.Text(keywords) ||
      !f.Text(producer) || !f.Text(subject) || !f.LastText(title))
    return false;
  const int compression = code - '0';
  TIOParamsVals& p = Params(c);
  if (compression >= 0 && compression <= 4) p.PDF_COMPRESSION = static_cast<uint8_t>(compression);
  SetPaper(paper, p.PDF_PAPERWIDTH, p.PDF_PAPERHEIGHT);
  // The texts replace those in the record even when they are empty.
  p.PDF_AUTHOR = author;
  p.PDF_CREATOR = creator;
  p.PDF_KEYWORDS = keywords;
  p.PDF_PRODUCER = producer;
  p.PDF_SUBJECT = subject;
  p.PDF_TITLE = title;
  return true;
}
