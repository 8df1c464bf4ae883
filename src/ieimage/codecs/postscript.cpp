/*
 * Writes bitmaps as pages of a DSC-commented PostScript document, one image per page.
 * BeginPSDocument writes the header, AddPSPage may follow once per page, and EndPSDocument closes
 * with the trailer. The document record carries two stream positions between these calls: the page
 * count line, rewritten after each page, and the place where the next output goes, so the stream
 * must be seekable. For each page PSImageData encodes the pixels and PSDataSource writes the
 * filters that decode them; both branch on the same code and pixel kind and have to be changed
 * together.
 */
#include "ieimage/codecs/postscript.h"

#include <chrono>
#include <ctime>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/codecs/codeccommon.h"
#include "ieimage/codecs/pagedata.h"
#include "ieimage/core/ieencoders.h"
#include "ieimage/core/iestreams.h"
#include "ieimage/core/ieutils.h"
#include "ieimage/io/ioparams.h"

namespace {

// "ddd mmm dd hh:nn:ss yyyy" in local time, with English names whatever the locale.
std::string PSDate() {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm t{};
  localtime_r(&now, &t);
  char text[64];
  // tm_mon counts from 0 and tm_year from 1900, so a tm_year of 125 prints as 2025.
  std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %04d", kDays[t.tm_wday % 7], kMonths[t.tm_mon % 12],
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_year + 1900);
  return text;
}

// Appends one ASCII85 piece (ended by "~>" CR LF).
void AppendASCII85(std::vector<uint8_t>& out, const uint8_t* data, int64_t count) {
  const size_t start = out.size();
  // The buffer first grows to the encoder's upper bound, then shrinks to what was written, so
  // pieces follow each other without gaps.
  out.resize(start + static_cast<size_t>(IEASCII85MaxSize(count)));
  uint8_t* dest = out.data() + start;
  int64_t chars = 0;
  const int64_t written = IEASCII85Encode(data, count, dest, chars);
  out.resize(start + static_cast<size_t>(written));
}

// Compresses first, then encodes as text, the reverse of the filter order in PSDataSource. The
// scratch size is only an upper bound; the compressor's return value is the real length.
void AppendPackBits(std::vector<uint8_t>& out, const uint8_t* data, int64_t count, std::vector<uint8_t>& scratch) {
  scratch.resize(static_cast<size_t>(IEPackBitsMaxSize(count)));
  AppendASCII85(out, scratch.data(), IEPackBitsCompress(data, count, scratch.data()));
}

// The page's image data as ASCII85 text; the bitmap is ie1g or ie24RGB.
std::vector<uint8_t> PSImageData(TIEBitmap& bitmap, TIOParamsVals& params, int code, TIEProgressRecord& progress) {
  TIECodecProgress report(progress);
  const int width = bitmap.GetWidth(), height = bitmap.GetHeight();
  std::vector<uint8_t> out, scratch;
  if (bitmap.GetPixelFormat() == ie1g) {
    if (code == 0) {
      // Rows are cut to whole bytes, dropping any scanline padding: a width of 10 takes 2 bytes.
      // All rows are packed as a single piece because the decoding filter is opened once for the
      // whole image.
      const int64_t rowBytes = (int64_t{width} + 7) / 8;
      std::vector<uint8_t> rows;
      rows.reserve(static_cast<size_t>(rowBytes * height));
      for (int y = 0; y < height; ++y) {
        const uint8_t* row = bitmap.GetScanline(y);
        rows.insert(rows.end(), row, row + rowBytes);
        report.Report(static_cast<int>(int64_t{y} * 100 / height));
      }
      AppendPackBits(out, rows.data(), static_cast<int64_t>(rows.size()), scratch);
    } else {
      // The flag has to agree with /K in PSDataSource: code 1 is announced as -1 (Group 4), other
      // codes as 1 (mixed Group 3).
      const std::vector<uint8_t> fax = IEEncodeFaxPage(bitmap, code == 1, progress);
      AppendASCII85(out, fax.data(), static_cast<int64_t>(fax.size()));
    }
  } else if (code == 3) {
    const std::vector<uint8_t> jpeg = IEEncodeJPEGPage(bitmap, params, false, progress);
    AppendASCII85(out, jpeg.data(), static_cast<int64_t>(jpeg.size()));
  } else {
    std::vector<uint8_t> component(static_cast<size_t>(width));
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = bitmap.GetScanline(y);
      // Pixels are stored blue first, so index 2 is red. Each component of each row becomes a
      // piece with its own end mark, because the procedures in PSDataSource open new filters on
      // every call; the order must match rstr, gstr, bstr.
      for (int c = 2; c >= 0; --c) {  // red, green, blue
        for (int x = 0; x < width; ++x) component[static_cast<size_t>(x)] = row[x * 3 + c];
        AppendPackBits(out, component.data(), width, scratch);
      }
      report.Report(static_cast<int>(int64_t{y} * 100 / height));
    }
  }
  return out;
}

// The lines that name the data source and the painting operator.
std::vector<std::string> PSDataSource(bool bilevel, int code, int width, int height) {
  const std::string w = IEIntToStr(width), h = IEIntToStr(height);
  if (!bilevel && code == 3)
    return {"currentfile /ASCII85Decode filter << >> /DCTDecode filter", "false 3"};
  if (!bilevel) {
    std::vector<std::string> lines;
    // Each string holds one row of one component, a byte per pixel. These definitions run while
    // the image operands are already on the stack and leave nothing there.
    for (const char* s : {"rstr", "gstr", "bstr"}) lines.push_back("/" + std::string(s) + " " + w + " string def");
    for (const char* s : {"rstr", "gstr", "bstr"})
      lines.push_back("{currentfile /ASCII85Decode filter /RunLengthDecode filter " + std::string(s) +
                      " readstring pop}");
    // True announces separate sources, one per component; the JPEG form says false because a
    // single source delivers all 3 interleaved.
    lines.push_back("true 3");
    return lines;
  }
  if (code == 0) return {"currentfile /ASCII85Decode filter /RunLengthDecode filter"};
  // With /EndOfBlock false the decoder stops by /Rows instead of an end pattern, so the height
  // must be exact.
  return {"currentfile /ASCII85Decode filter << /K " + std::string(code == 1 ? "-1" : "1") +
          " /BlackIs1 true /Columns " + w + " /Rows " + h +
          " /EndOfLine false /Uncompressed true /EncodedByteAlign false /EndOfBlock false >> /CCITTFaxDecode filter"};
}

}  // namespace

// Keeps a number's field at a fixed width so that its line can be overwritten in place: 12 at
// width 6 gets four spaces. Longer numbers are not cut.
std::string PSPadRight(int64_t number, int width) {
  std::string s = IEIntToStr(number);
  if (static_cast<int>(s.size()) < width) s.append(static_cast<size_t>(width) - s.size(), ' ');
  return s;
}

// A line break in the text would end the %% comment, and the rest would be read as PostScript.
std::string PSCommentText(const std::string& text) { return IERemoveControlChars(text); }

// The document keeps the stream's address, so the stream must outlive it.
TIEPSDocumentPtr BeginPSDocument(TStream& stream, TIOParamsVals& params) {
  auto document = std::make_unique<TIEPSDocument>();
  document->Stream = &stream;
  IEWriteLine(stream, "%!PS-Adobe-3.0");
  IEWriteLine(stream, "%%Creator: Morvane");
  IEWriteLine(stream, "%%Title: " + PSCommentText(params.PS_TITLE));
  IEWriteLine(stream, "%%CreationDate: " + PSDate());
  IEWriteLine(stream, "%%DocumentData: Clean7Bit");
  IEWriteLine(stream, "%%LanguageLevel: 2");
  document->PagesLine = stream.Position();
  IEWriteLine(stream, "%%Pages: " + PSPadRight(0, 6));
  IEWriteLine(stream, "%%BoundingBox: 0 0 " + IEIntToStr(int64_t{params.PS_PAPERWIDTH} - 1) + " " +
                          IEIntToStr(int64_t{params.PS_PAPERHEIGHT} - 1));
  IEWriteLine(stream, "%%EndComments");
  document->Insert = stream.Position();
  return document;
}

// All encoding happens before the first write, so a missing source or an abort leaves the stream
// and the page count as they were.
void AddPSPage(TIEPSDocument& document, TIEBitmap& bitmap, TIEProgressRecord& progress, TIOParamsVals& params) {
  TIEBitmap copy;
  TIEBitmap* source = IEPageBitmap(bitmap, copy, params, progress);
  if (!source) return;
  const bool bilevel = source->GetPixelFormat() == ie1g;
  const int w = source->GetWidth(), h = source->GetHeight();
  // Codes beyond the table take the default; a bilevel page has no JPEG form,
  // so code 3 falls back to Group 3 2-D there.
  const int code = params.PS_COMPRESSION > 3 ? 1 : params.PS_COMPRESSION;
  const std::vector<uint8_t> data = PSImageData(*source, params, code, progress);
  if (progress.Aborted()) return;

  TStream& stream = *document.Stream;
  const int n = document.Pages + 1;
  const int32_t paperWidth = params.PS_PAPERWIDTH, paperHeight = params.PS_PAPERHEIGHT;
  int fitWidth = 1, fitHeight = 1;
  IEFitProportional(w, h, paperWidth, paperHeight, fitWidth, fitHeight);

  stream.Position(document.Insert);
  IEWriteLine(stream, "%%Page: " + IEIntToStr(n) + " " + IEIntToStr(n));
  // The origin moves to the top left corner and the negative scale makes y run downwards, as image
  // rows do. On paper 800 high, a fit of 600 x 300 covers y from 800 down to 500.
  IEWriteLine(stream, "0 " + IEIntToStr(paperHeight) + " translate");
  IEWriteLine(stream, IEIntToStr(fitWidth) + " -" + IEIntToStr(fitHeight) + " scale");
  // Width, height, bits, matrix and data source stay on the stack, in this order, as operands of
  // the operator below.
  IEWriteLine(stream, IEIntToStr(w) + " " + IEIntToStr(h) + " " + IEIntToStr(params.BITSPERSAMPLE));
  IEWriteLine(stream, "[ " + IEIntToStr(w) + " 0 0 " + IEIntToStr(h) + " 0 0 ]");
  for (const std::string& line : PSDataSource(bilevel, code, w, h)) IEWriteLine(stream, line);
  // The count covers every byte between this comment and "%%EndData": the
  // operator's line and the data.
  const std::string op = bilevel ? "image" : "colorimage";
  // The 2 is the operator's line end: "image" with 1000 data bytes gives 5 + 2 + 1000 = 1007.
  IEWriteLine(stream, "%%BeginData:      " + IEIntToStr(static_cast<int64_t>(op.size() + 2 + data.size())) +
                          " ASCII Bytes");
  // The currentfile filters read what follows this operator, so nothing may come between it and
  // the data.
  IEWriteLine(stream, op);
  stream.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  IEWriteLine(stream, "%%EndData");
  // Also resets the graphics state, so the next page's translate and scale do not build on this
  // one's.
  IEWriteLine(stream, "showpage");
  document.Insert = stream.Position();

  document.Pages = n;
  // The padded line replaces the old one byte for byte; then the stream returns to the end of the
  // page.
  stream.Position(document.PagesLine);
  IEWriteLine(stream, "%%Pages: " + PSPadRight(n, 6));
  stream.Position(document.Insert);
}

// Resets the caller's pointer, so a second call does nothing.
void EndPSDocument(TIEPSDocumentPtr& document) {
  if (!document) return;
  TStream& stream = *document->Stream;
  stream.Position(document->Insert);
  IEWriteLine(stream, "%%Trailer");
  IEWriteLine(stream, "%%EOF");
  document.reset();
}

// If the page is not added, the document still gets its trailer and keeps a page count of 0.
void WritePSStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress) {
  TIEPSDocumentPtr document = BeginPSDocument(stream, params);
  AddPSPage(*document, bitmap, progress, params);
  EndPSDocument(document);
}
