// PostScript writer, checked by Ghostscript and the DSC comments.
#include <gtest/gtest.h>

#include <regex>

#include "codecs_pdfps_fixture.h"
#include "ieimage/codecs/postscript.h"
#include "ieimage/core/ieencoders.h"

namespace codecs_postscript_test {

using namespace pdfps_fixture;

namespace {

// Writes PostScript documents into a memory stream and checks them twice: as text, line by line,
// and as pixels, by having Ghostscript render the saved file and comparing each render with its
// source bitmap. A document is begun once, given its pages in order and then ended, and its text
// or file is taken only after that. This helper runs the whole sequence for the text test, while
// the rendering tests make the calls themselves because they save the stream. Those tests are
// skipped where gs is not installed.
std::string WritePS(std::initializer_list<TIEBitmap*> pages, TIOParamsVals& params) {
  TMemoryStream s;
  TProgress progress;
  TIEPSDocumentPtr document = BeginPSDocument(s, params);
  for (TIEBitmap* b : pages) AddPSPage(*document, *b, progress.Record, params);
  EndPSDocument(document);
  EXPECT_FALSE(progress.Aborting);
  return Text(StreamBytes(s));
}

// Lines split at CR LF.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t p = 0;
  // Only text closed by CR LF becomes a line, so a tail without it is dropped and a lone LF stays
  // inside its line.
  for (size_t e; (e = text.find("\r\n", p)) != std::string::npos; p = e + 2) lines.push_back(text.substr(p, e - p));
  return lines;
}

// Every %%BeginData count leads exactly to its %%EndData line.
void ExpectDataCounts(const std::string& ps) {
  const std::regex begin("%%BeginData: +([0-9]+) ASCII Bytes\r\n");
  for (auto it = std::sregex_iterator(ps.begin(), ps.end(), begin); it != std::sregex_iterator(); ++it) {
    const size_t after = size_t(it->position(0) + it->length(0));
    // 11 is the length of %%EndData with its CR LF. A count that is off by one byte shifts the
    // substring and fails the comparison.
    EXPECT_EQ(ps.substr(after + std::stoul((*it)[1]), 11), "%%EndData\r\n");
  }
}

TEST(PSWriter, HeaderPagesAndPageSetUp) {
  TIEBitmap colour;
  ColourPicture(colour, 119, 100);
  // Kept to show at the end of the first document that writing leaves the caller's bitmap
  // unchanged.
  const Bytes before = BitmapRGB(colour);
  TIOParamsVals params;
  const std::string one = WritePS({&colour}, params);
  const std::vector<std::string> lines = Lines(one);
  ASSERT_GE(lines.size(), 10u);
  EXPECT_EQ(lines[0], "%!PS-Adobe-3.0");
  EXPECT_EQ(lines[1], "%%Creator: Morvane");
  EXPECT_EQ(lines[2], "%%Title: No Title");
  EXPECT_TRUE(std::regex_match(lines[3], std::regex("%%CreationDate: [A-Z][a-z]{2} [A-Z][a-z]{2} [0-9]{2} "
                                                    "[0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}")))
      << lines[3];
  EXPECT_EQ(lines[4], "%%DocumentData: Clean7Bit");
  EXPECT_EQ(lines[5], "%%LanguageLevel: 2");
  // The number is padded to six characters, which leaves room to overwrite it once the pages are
  // counted.
  EXPECT_EQ(lines[6], "%%Pages: 1     ");
  EXPECT_EQ(lines[7], "%%BoundingBox: 0 0 594 841");
  EXPECT_EQ(lines[8], "%%EndComments");
  EXPECT_EQ(lines[9], "%%Page: 1 1");
  EXPECT_EQ(lines[10], "0 842 translate");
  // The picture fits the width: 595 / 119 = 5 per pixel, so 100 rows take 500. The negative height
  // makes rows run downwards from the origin moved to 842.
  EXPECT_EQ(lines[11], "595 -500 scale");
  EXPECT_EQ(lines[12], "119 100 8");
  EXPECT_EQ(lines[13], "[ 119 0 0 100 0 0 ]");
  // One row of one component, 119 bytes, is what each call of the reading procedure fills.
  EXPECT_EQ(lines[14], "/rstr 119 string def");
  EXPECT_EQ(lines[17], "{currentfile /ASCII85Decode filter /RunLengthDecode filter rstr readstring pop}");
  // True announces a separate data source for each of the 3 components.
  EXPECT_EQ(lines[20], "true 3");
  EXPECT_EQ(lines[22], "colorimage");
  EXPECT_EQ(lines[lines.size() - 2], "%%Trailer");
  EXPECT_EQ(lines.back(), "%%EOF");
  // Colour run-length: three ASCII85 pieces per row.
  size_t pieces = 0;
  // Each ~> ends one ASCII85 piece, so 100 rows of 3 components give 300.
  for (size_t p = 0; (p = one.find("~>\r\n", p)) != std::string::npos; p += 4) ++pieces;
  EXPECT_EQ(pieces, 300u);
  for (const std::string& line : lines) EXPECT_LE(line.size(), 80u);
  ExpectDataCounts(one);
  EXPECT_EQ(BitmapRGB(colour), before);

  // The count is patched in place; a title cannot start a line of its own.
  TIEBitmap bw;
  BilevelPicture(bw, 30, 20);
  params.PS_TITLE = "x\r\nshowpage\n%%EOF";
  params.PS_COMPRESSION = 1;
  const std::string three = WritePS({&bw, &colour, &bw}, params);
  EXPECT_NE(three.find("\r\n%%Title: xshowpage%%EOF\r\n"), std::string::npos);
  EXPECT_NE(three.find("\r\n%%Pages: 3     \r\n"), std::string::npos);
  EXPECT_NE(three.find("%%Page: 3 3\r\n"), std::string::npos);
  // K -1 selects Group 4 coding. With EndOfBlock false the decoder stops after the given Rows, so
  // these must match the 30 by 20 bitmap.
  EXPECT_NE(three.find("currentfile /ASCII85Decode filter << /K -1 /BlackIs1 true /Columns 30 /Rows 20 "
                       "/EndOfLine false /Uncompressed true /EncodedByteAlign false /EndOfBlock false >> "
                       "/CCITTFaxDecode filter\r\n"),
            std::string::npos);
  ExpectDataCounts(three);
}

// Each code of each colour form, one page each of one document, rendered by
// Ghostscript on paper of the image's size.
TEST(PSWriter, GhostscriptRendersTheSourcePixels) {
  if (!HaveTool("gs")) GTEST_SKIP() << "no gs";
  const int w = 61, h = 37;
  std::vector<TIEBitmap> pages(8);
  TIOParamsVals params;
  // Paper of the image's size gives one unit per pixel, so renders can be compared without
  // resampling.
  params.PS_PAPERWIDTH = w;
  params.PS_PAPERHEIGHT = h;
  TMemoryStream s;
  TProgress progress;
  TIEPSDocumentPtr document = BeginPSDocument(s, params);
  for (int i = 0; i < 8; ++i) {
    // Pages 0 to 3 are colour and 4 to 7 bilevel, each with codes 0 to 3: page 6 is bilevel with
    // code 2.
    const bool bilevel = i >= 4;
    const int code = i % 4;
    if (bilevel) BilevelPicture(pages[size_t(i)], w, h);
    else if (code == 3) SmoothPicture(pages[size_t(i)], w, h);
    else ColourPicture(pages[size_t(i)], w, h);
    params.PS_COMPRESSION = static_cast<uint8_t>(code);
    AddPSPage(*document, pages[size_t(i)], progress.Record, params);
  }
  EndPSDocument(document);
  ASSERT_FALSE(progress.Aborting);
  const std::string ps = Text(StreamBytes(s));
  EXPECT_NE(ps.find("%%Pages: 8     \r\n"), std::string::npos);
  ExpectDataCounts(ps);
  TempDir dir;
  const std::string path = dir.File("codings.eps");
  s.SaveToFile(path);
  const std::vector<TRaster> renders = RenderPS(path, w, h, dir);
  ASSERT_EQ(renders.size(), 8u);
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(std::string(i >= 4 ? "bilevel" : "colour") + " code " + std::to_string(i % 4));
    ASSERT_EQ(renders[size_t(i)].Width, w);
    ASSERT_EQ(renders[size_t(i)].Height, h);
    // Only the colour page with code 3 is allowed a difference, a mean of up to 4; bilevel code 3
    // must match exactly like the rest.
    if (i == 3) EXPECT_LE(MeanDiff(renders[size_t(i)], pages[size_t(i)]), 4);
    else EXPECT_EQ(MaxDiff(renders[size_t(i)], pages[size_t(i)]), 0);
  }
}

// Rows wider than any filter buffer after a bilevel page: each row's three
// pieces are read by their own procedures.
TEST(PSWriter, WideRowsAfterABilevelPage) {
  if (!HaveTool("gs")) GTEST_SKIP() << "no gs";
  TIEBitmap wide, bw;
  ColourPicture(wide, 3000, 4);
  BilevelPicture(bw, 40, 40);
  TIOParamsVals params;
  params.PS_PAPERWIDTH = 3000;
  params.PS_PAPERHEIGHT = 4;
  TMemoryStream s;
  TProgress progress;
  TIEPSDocumentPtr document = BeginPSDocument(s, params);
  AddPSPage(*document, bw, progress.Record, params);
  AddPSPage(*document, wide, progress.Record, params);
  EndPSDocument(document);
  TempDir dir;
  const std::string path = dir.File("doc.ps");
  s.SaveToFile(path);
  const std::vector<TRaster> renders = RenderPS(path, 3000, 4, dir);
  ASSERT_EQ(renders.size(), 2u);
  // Only the wide page is compared, since the 40 by 40 one does not fill its 3000 by 4 paper pixel
  // for pixel.
  EXPECT_EQ(MaxDiff(renders[1], wide), 0);
}

TEST(PSWriter, PadRight) {
  EXPECT_EQ(PSPadRight(0, 6), "0     ");
  // A number longer than the width comes back whole, never cut.
  EXPECT_EQ(PSPadRight(1234567, 6), "1234567");
}

}  // namespace

}  // namespace codecs_postscript_test
