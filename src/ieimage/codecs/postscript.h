#pragma once
// PostScript Level 2 writer (type 17, extensions PS and EPS; write only): a
// document with the structuring comments, one image per page scaled to fit
// the paper (PS_PAPERWIDTH x PS_PAPERHEIGHT points) at its top-left corner.
// Lines end with CR LF; image data is ASCII85 text over, by PS_COMPRESSION:
//   code  bilevel (ie1g)                 colour (ie24RGB)
//   0     run-length of the whole image  run-length per row and component
//   1     CCITT Group 4 (K -1)           run-length per row and component
//   2     CCITT Group 3 2-D (K 1)        run-length per row and component
//   3     CCITT Group 3 2-D (K 1)        JPEG (DCTDecode)
// Each page is written when it is added; "%%Pages:" is patched in place, so
// the stream must allow moving back.
#include <cstdint>
#include <memory>
#include <string>

#include "ieimage/io/ieprogress.h"
#include "platform/stream.h"

class TIEBitmap;
class TIOParamsVals;

struct TIEPSDocument {
  TStream* Stream = nullptr;
  int64_t PagesLine = 0;  // where the "%%Pages: " line starts
  int64_t Insert = 0;     // end of the last page: the next page or the trailer goes here
  int Pages = 0;
};
using TIEPSDocumentPtr = std::unique_ptr<TIEPSDocument>;

// Writes the header at the stream's position. The stream must outlive the document.
TIEPSDocumentPtr BeginPSDocument(TStream& stream, TIOParamsVals& params);
// Writes the bitmap as the next page (ie1g or ie24RGB; other formats are
// written from an ie24RGB copy) and raises the page count in the header.
// Sets BITSPERSAMPLE and SAMPLESPERPIXEL from the bitmap. When coding fails
// (the abort flag is set) the page is not written.
void AddPSPage(TIEPSDocument& document, TIEBitmap& bitmap, TIEProgressRecord& progress, TIOParamsVals& params);
// Writes the trailer and frees the document; nothing for a null one.
void EndPSDocument(TIEPSDocumentPtr& document);
// A one-page document.
void WritePSStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress);

// The number followed by spaces up to width characters.
std::string PSPadRight(int64_t number, int width);
// The text of a DSC comment value: control characters removed, so that it
// cannot start a new line of PostScript.
std::string PSCommentText(const std::string& text);
