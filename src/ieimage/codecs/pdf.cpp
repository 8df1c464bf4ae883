/*
 * Builds a PDF document with one image on each page. BeginPDFDocument writes the file header and
 * sets up the catalog and the resources that the pages share; AddPDFPage, once a page, codes a
 * bitmap and writes its streams at once; EndPDFDocument adds the page tree and the document
 * information, writes the objects and the cross-reference table, and frees the document. The calls
 * must come in this order, since TIEPDFDocument carries the object list, the pages and the stream
 * from one to the next. WritePDFStream runs all three for a single page.
 */
#include "ieimage/codecs/pdf.h"

#include <chrono>
#include <ctime>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/codecs/codeccommon.h"
#include "ieimage/codecs/pagedata.h"
#include "ieimage/core/iehelpers.h"
#include "ieimage/core/ieencoders.h"
#include "ieimage/core/iepdfobjects.h"
#include "ieimage/core/ieutils.h"
#include "ieimage/io/iesetupio.h"
#include "ieimage/io/ioparams.h"

// Objects and Pages hold plain pointers, and Owned is what frees them, so an object must stay in
// Owned until the document ends. The stream is borrowed and must outlive the document.
struct TIEPDFDocument {
  TStream* Stream = nullptr;
  TIEPDFObjectList Objects;                            // writing order = numbers
  std::vector<std::unique_ptr<TIEPDFObject>> Owned;    // every numbered object
  std::vector<TIEPDFDictionaryObject*> Pages;
  TIEPDFDictionaryObject* Resources = nullptr;
  TIEPDFDictionaryObject* XObjects = nullptr;          // inside Resources

  // Takes over a newly made object and lists it, which gives it its number; it must be called
  // before the object is written or referred to.
  template <class T> T* Add(T* object) {
    Owned.emplace_back(object);
    AddPDFObject(Objects, object);
    return object;
  }
};

// Defined here because deleting needs the complete struct, which users of the pointer type do not
// see.
void TIEPDFDocumentDeleter::operator()(TIEPDFDocument* document) const { delete document; }

namespace {

TIEPDFNameObject* Name(const char* name) { return new TIEPDFNameObject(name); }
TIEPDFNumericObject* Number(double value) { return new TIEPDFNumericObject(value); }

TIEPDFArrayObject* NumberArray(std::initializer_list<double> values) {
  auto* array = new TIEPDFArrayObject;
  for (const double v : values) array->Add(Number(v));
  return array;
}

// The LZW coder of the record, or the library's.
TIETIFFLZWCompressHook LZWCoder(const TIOParamsVals& params) {
  return params.TIFF_LZWCOMPRESS ? params.TIFF_LZWCOMPRESS : IETIFFLZWCompressHook;
}

// Rows of rowBytes bytes, each passed through prepare (which may swap red and
// blue into a copy), then either gathered or LZW coded.
template <class Prepare>
std::vector<uint8_t> GatherRows(TIEBitmap& bitmap, int64_t rowBytes, bool lzw, const TIOParamsVals& params,
                                TIEProgressRecord& progress, Prepare prepare) {
  TIECodecProgress report(progress);
  const int height = bitmap.GetHeight();
  std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
  std::vector<uint8_t> out;
  TMemoryStream coded;
  // Handed to the coder by reference with each row, so the coding goes on from row to row as one
  // stream.
  TIFFLZWEncoderState* state = nullptr;
  bool localAbort = false;
  bool& abortFlag = progress.AbortFlag ? *progress.AbortFlag : localAbort;
  const TIETIFFLZWCompressHook coder = LZWCoder(params);
  if (!lzw) out.reserve(static_cast<size_t>(rowBytes * height));
  for (int y = 0; y < height; ++y) {
    // The result is either the bitmap's own row or the shared buffer, which the next row
    // overwrites, so it is used up before the loop goes on.
    const uint8_t* data = prepare(bitmap.GetScanline(y), row.data());
    if (lzw) coder(data, rowBytes, coded, state, abortFlag);
    else out.insert(out.end(), data, data + rowBytes);
    report.Report(static_cast<int>(int64_t{y} * 100 / height));
  }
  if (lzw) {
    // The closing call has no data and must come before the bytes are taken. With no state there
    // is no coding to close.
    if (state) coder(nullptr, 0, coded, state, abortFlag);
    return coded.TakeBytes();
  }
  return out;
}

// The image XObject of a page: its coded data and dictionary.
std::unique_ptr<TIEPDFStreamObject> MakeImage(TIEBitmap& bitmap, TIOParamsVals& params,
                                              TIEProgressRecord& progress) {
  const int width = bitmap.GetWidth(), height = bitmap.GetHeight();
  const int code = params.PDF_COMPRESSION;
  auto image = std::make_unique<TIEPDFStreamObject>();
  TIEPDFDictionaryObject& d = image->Dictionary;
  if (bitmap.GetPixelFormat() == ie1g) {
    const int64_t rowBytes = (int64_t{width} + 7) / 8;
    auto asStored = [](const uint8_t* row, uint8_t*) { return row; };
    // For a 1-bit image 2 is Group 4, 3 and 4 are Group 3, 1 is run-length, 5 is LZW, and other
    // codes store the rows plain. A colour image knows only 4, which is JPEG there, and 5; the
    // rest are stored plain.
    if (code == 2 || code == 3 || code == 4) {
      image->Data = IEEncodeFaxPage(bitmap, code == 2, progress);
      d.Add("Filter", Name("CCITTFaxDecode"));
      auto* parms = new TIEPDFDictionaryObject;
      parms->Add("K", Number(code == 2 ? -1 : 1));
      parms->Add("BlackIs1", new TIEPDFBooleanObject(true));
      parms->Add("Columns", Number(width));
      parms->Add("Rows", Number(height));
      parms->Add("EndOfLine", new TIEPDFBooleanObject(false));
      parms->Add("Uncompressed", new TIEPDFBooleanObject(true));
      parms->Add("EncodedByteAlign", new TIEPDFBooleanObject(false));
      // Without an end-of-block code the reader stops by the row count, so Rows has to match the
      // rows coded.
      parms->Add("EndOfBlock", new TIEPDFBooleanObject(false));
      d.Add("DecodeParms", parms);
    } else {
      image->Data = GatherRows(bitmap, rowBytes, code == 5, params, progress, asStored);
      if (code == 1) {
        // Made large enough for the worst case, then cut to the length really coded. All rows go
        // in as one block.
        std::vector<uint8_t> packed(static_cast<size_t>(IEPackBitsMaxSize(static_cast<int64_t>(image->Data.size()))));
        packed.resize(static_cast<size_t>(
            IEPackBitsCompress(image->Data.data(), static_cast<int64_t>(image->Data.size()), packed.data())));
        image->Data = std::move(packed);
        auto* filters = new TIEPDFArrayObject;
        filters->Add(Name("RunLengthDecode"));
        d.Add("Filter", filters);
      } else if (code == 5) {
        d.Add("Filter", Name("LZWDecode"));
      }
    }
    d.Add("ColorSpace", Name("DeviceGray"));
    d.Add("BitsPerComponent", Number(1));
  } else {
    const int64_t rowBytes = int64_t{width} * 3;
    if (code == 4) {
      image->Data = IEEncodeJPEGPage(bitmap, params, true, progress);
      d.Add("Filter", Name("DCTDecode"));
      // The record still holds the colour space asked for. As gray is allowed here, 1 was written
      // as gray, and any other value is read back as RGB.
      d.Add("ColorSpace", Name(params.JPEG_COLORSPACE == 1 ? "DeviceGray" : "DeviceRGB"));
    } else {
      // Red and blue change places in the copy, never in the caller's bitmap.
      auto swapped = [width](const uint8_t* row, uint8_t* copy) {
        // The bitmap's pixels have blue first, while DeviceRGB wants red first.
        IECopySwapRB(copy, row, width);
        return static_cast<const uint8_t*>(copy);
      };
      image->Data = GatherRows(bitmap, rowBytes, code == 5, params, progress, swapped);
      if (code == 5) d.Add("Filter", Name("LZWDecode"));
      d.Add("ColorSpace", Name("DeviceRGB"));
    }
    d.Add("BitsPerComponent", Number(8));
  }
  // The filter and colour entries are already in the dictionary, so these two are inserted to
  // stand at its head.
  d.Insert(0, "Type", Name("XObject"));
  d.Insert(1, "Subtype", Name("Image"));
  d.Add("Width", Number(width));
  d.Add("Height", Number(height));
  return image;
}

// "D:yyyymmddhhmmss" in local time.
std::string PDFDate() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "D:%Y%m%d%H%M%S", &local);
  return text;
}

}  // namespace

TIEPDFDocumentPtr BeginPDFDocument(TStream& stream) {
  TIEPDFDocumentPtr document(new TIEPDFDocument);
  document->Stream = &stream;
  auto* catalog = new TIEPDFDictionaryObject;
  catalog->Add("Type", Name("Catalog"));
  // No pointer to the catalog is kept, and the calls that end the document get only the object
  // list, so it should stay the first entry there.
  document->Add(catalog);
  document->Resources = document->Add(new TIEPDFDictionaryObject);
  // Each page is given this same dictionary while Owned already frees it, so no page may free it.
  document->Resources->NotOwned = true;
  auto* procSet = new TIEPDFArrayObject;
  procSet->Add(Name("PDF"));
  procSet->Add(Name("ImageB"));
  document->Resources->Add("ProcSet", procSet);
  document->XObjects = new TIEPDFDictionaryObject;
  document->Resources->Add("XObject", document->XObjects);
  WritePDFHeader(stream);
  return document;
}

int PDFPageCount(const TIEPDFDocument& document) { return static_cast<int>(document.Pages.size()); }

void AddPDFPage(TIEPDFDocument& document, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress) {
  TIEBitmap copy;
  TIEBitmap* source = IEPageBitmap(bitmap, copy, params, progress);
  if (!source) return;
  const int width = source->GetWidth(), height = source->GetHeight();
  std::unique_ptr<TIEPDFStreamObject> image = MakeImage(*source, params, progress);
  // Nothing of this page has been written or listed yet, so the document stays as it was and the
  // pages before it are intact.
  if (progress.Aborted()) return;

  const int n = static_cast<int>(document.Pages.size()) + 1;
  const int32_t paperWidth = params.PDF_PAPERWIDTH, paperHeight = params.PDF_PAPERHEIGHT;
  int fitWidth = 1, fitHeight = 1;
  IEFitProportional(width, height, paperWidth, paperHeight, fitWidth, fitHeight);
  // The matrix scales the unit square of the image to the fitted size. PDF measures from the
  // bottom left, so the difference in height moves the image to the top: a fit of 600 x 300 on
  // paper of 600 x 800 gives 600 0 0 300 0 500.
  const std::string content = "q\n" + IEIntToStr(fitWidth) + " 0 0 " + IEIntToStr(fitHeight) + " 0 " +
                              IEIntToStr(int64_t{paperHeight} - fitHeight) + " cm\n/lm" + IEIntToStr(n) + " Do\nQ";

  // The page's two streams go out now; only their dictionaries stay.
  TStream& stream = *document.Stream;
  TIEPDFStreamObject* imageObject = document.Add(image.release());
  WritePDFObject(stream, *imageObject);
  // The coded bytes are freed once written, so memory does not grow with the image data of every
  // page.
  imageObject->ReleaseData();
  auto* contentObject =
      document.Add(new TIEPDFStreamObject(reinterpret_cast<const uint8_t*>(content.data()), int64_t(content.size())));
  WritePDFObject(stream, *contentObject);
  contentObject->ReleaseData();

  // The name must match the one in the content stream: the first page draws lm1.
  document.XObjects->Add("lm" + IEIntToStr(n), new TIEPDFRefObject(imageObject->Number, 0));
  // The page object is listed through the Objects and Pages passed in, so it goes straight to
  // Owned and not through Add, which would list it again.
  document.Owned.emplace_back(PDFCreatePage(document.Objects, document.Pages, document.Resources,
                                            contentObject->Number,
                                            NumberArray({0, 0, double(paperWidth), double(paperHeight)})));
}

void EndPDFDocument(TIEPDFDocumentPtr& document, TIOParamsVals& params) {
  if (!document) return;
  TIEPDFDocument& d = *document;
  d.Owned.emplace_back(PDFCreatePages(d.Objects, d.Pages));
  auto* info = new TIEPDFDictionaryObject;
  const std::pair<const char*, const std::string*> fields[] = {
      {"Title", &params.PDF_TITLE},       {"Author", &params.PDF_AUTHOR},   {"Subject", &params.PDF_SUBJECT},
      {"Keywords", &params.PDF_KEYWORDS}, {"Creator", &params.PDF_CREATOR}, {"Producer", &params.PDF_PRODUCER},
  };
  // Empty fields are left out of the dictionary.
  for (const auto& [key, value] : fields)
    if (!value->empty()) info->Add(key, new TIEPDFStringObject(PDFTextString(*value)));
  info->Add("CreationDate", new TIEPDFStringObject(PDFDate()));
  // Added before the objects are written, because the trailer refers to it by number.
  d.Add(info);
  WritePDFObjects(*d.Stream, d.Objects);
  WritePDFXrefTrailer(*d.Stream, d.Objects, *info);
  // Leaves the caller's pointer null, so ending the same document again does nothing.
  document.reset();
}

void WritePDFStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress) {
  TIEPDFDocumentPtr document = BeginPDFDocument(stream);
  AddPDFPage(*document, bitmap, params, progress);
  EndPDFDocument(document, params);
}
