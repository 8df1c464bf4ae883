#pragma once
// The names an SVG document gives of other files it would draw or read:
// linked pictures (<image>), parts of other drawings (<use>), filter
// pictures (<feImage>), included files (XInclude), style sheets (CSS
// @import, the xml-stylesheet instruction), an outside document type
// definition and outside entities. A picture file opens only itself: the
// ImageMagick plug-in draws the document without them and says what it left
// out. Pictures given in the document (data: addresses) and references
// within it (#id) stay. One pass over the bytes, whatever they hold.
//
//   std::string drawn;
//   TSVGLinks left;
//   if (CutSVGLinks(document, drawn, left)) note = SVGLinksNote(left);
#include <cstdint>
#include <string>
#include <string_view>

enum class TSVGLinkKind { Picture, Part, FilterPicture, Include, StyleSheet, DocumentType, Entity };

constexpr size_t kSVGMostLinkNameBytes = 200;  // bytes of a name the note shows, the rest cut

struct TSVGLinks {
  TSVGLinkKind FirstKind = TSVGLinkKind::Picture;
  std::string FirstName;  // the first one left out, as the document names it
  uint64_t Count = 0;     // how many were left out
};

// False when the document names no other file (drawn left alone); else true,
// with the document without them in drawn and what they were in left.
bool CutSVGLinks(std::string_view document, std::string& drawn, TSVGLinks& left);

// What the user reads of them: "the drawing's linked picture sib.png was
// left out: a picture file opens only itself", or "the drawing's ... and 2
// more links to other files were left out: ...".
std::string SVGLinksNote(const TSVGLinks& left);
