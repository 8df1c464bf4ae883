#pragma once
// PDF writer (type 18, write only): one image per page, scaled to fit the
// paper (PDF_PAPERWIDTH x PDF_PAPERHEIGHT points) at its top-left corner, coded
// by PDF_COMPRESSION:
//   code  bilevel (ie1g)            colour (ie24RGB)
//   0     uncompressed              uncompressed
//   1     RunLengthDecode           uncompressed
//   2     CCITT Group 4 (K -1)      uncompressed
//   3, 4  CCITT Group 3 2-D (K 1)   uncompressed (3), DCTDecode (4)
//   5     LZWDecode                 LZWDecode
//
// A document is written as it grows: the header when it begins, each page's
// image and content streams when the page is added (only the page being added
// is held in memory), and the small objects (catalog, shared resources, page
// dictionaries, page tree, information) with the cross-reference table when it
// ends. Objects are numbered catalog 1, resources 2, then image, content and
// page per page, then the page tree and the information dictionary.
#include <memory>

#include "ieimage/io/ieprogress.h"
#include "platform/stream.h"

class TIEBitmap;
class TIOParamsVals;
struct TIEPDFDocument;

struct TIEPDFDocumentDeleter {
  void operator()(TIEPDFDocument* document) const;
};
using TIEPDFDocumentPtr = std::unique_ptr<TIEPDFDocument, TIEPDFDocumentDeleter>;

// Starts a document at the stream's position (writes the header). The stream
// must outlive the document.
TIEPDFDocumentPtr BeginPDFDocument(TStream& stream);
// Adds the bitmap (ie1g or ie24RGB; other formats are coded from an ie24RGB
// copy) as the next page. When coding fails (the abort flag is set) nothing of
// the page is written and the document stays as it was. Sets BITSPERSAMPLE and
// SAMPLESPERPIXEL from the bitmap.
void AddPDFPage(TIEPDFDocument& document, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress);
// Pages added so far.
int PDFPageCount(const TIEPDFDocument& document);
// Writes the rest of the document (information entries from the PDF_ group and
// the creation date) and frees it; nothing for a null document.
void EndPDFDocument(TIEPDFDocumentPtr& document, TIOParamsVals& params);
// A one-page document.
void WritePDFStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress);
