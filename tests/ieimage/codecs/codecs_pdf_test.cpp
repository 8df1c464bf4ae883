// PDF object model and writer, checked by qpdf and poppler.
#include <gtest/gtest.h>

#include <regex>

#include "codecs_pdfps_fixture.h"
#include "ieimage/codecs/pdf.h"
#include "ieimage/core/iepdfobjects.h"

namespace codecs_pdf_test {

using namespace pdfps_fixture;

namespace {

// Checks PDF output at three levels: the text of single objects, the numbering and cross-reference
// table of a hand-built object list, and whole documents from the page writer. The object tests
// serialise to a memory stream and compare exact bytes. The document tests run begin, add page and
// end in that order, then search the result as text or save it for external tools. The last test
// renders the saved document and compares its pages with the source bitmaps, which stay alive
// until then.
std::string Written(TIEPDFObject& object) {
  TMemoryStream s;
  object.Write(s);
  return Text(StreamBytes(s));
}

TEST(PDFObjects, Syntax) {
  // Parentheses, the backslash and the control characters get a backslash escape, while the byte
  // E9 goes out raw. In a name the same byte becomes #E9.
  TIEPDFStringObject text("a(b)c\\\r\n\t\b\f\xE9");
  EXPECT_EQ(Written(text), "(a\\(b\\)c\\\\\\r\\n\\t\\b\\f\xE9)");
  TIEPDFNameObject name("A b\xE9#/");
  EXPECT_EQ(Written(name), "/A#20b#E9#23#2F");
  TIEPDFNumericObject half(0.5), whole(842), negative(-1);
  EXPECT_EQ(Written(half), "0.5");
  EXPECT_EQ(Written(whole), "842");
  EXPECT_EQ(Written(negative), "-1");
  TIEPDFArrayObject emptyArray;
  TIEPDFDictionaryObject emptyDictionary;
  EXPECT_EQ(Written(emptyArray), "[]");
  EXPECT_EQ(Written(emptyDictionary), "<< >>");
  TIEPDFArrayObject procSet;
  procSet.Add(new TIEPDFNameObject("PDF"));
  procSet.Add(new TIEPDFNameObject("ImageB"));
  // Each element is followed by a space, hence the one before the closing bracket; an empty array
  // has none.
  EXPECT_EQ(Written(procSet), "[/PDF /ImageB ]");
  TIEPDFRefObject ref(5, 0);
  TIEPDFBooleanObject yes(true);
  EXPECT_EQ(Written(ref) + Written(yes), "5 0 Rtrue");
  // Length always follows the data, whatever it held before, and keeps its place.
  TIEPDFStreamObject stream(reinterpret_cast<const uint8_t*>("abc"), 3);
  stream.Dictionary.Replace("Length", new TIEPDFNumericObject(99));
  stream.Dictionary.Add("Filter", new TIEPDFNameObject("X"));
  EXPECT_EQ(Written(stream), "<< /Length 3\n/Filter /X\n>>\nstream\nabc\nendstream");
}

TEST(PDFObjects, TextStringsOutsideASCIIAreUTF16) {
  EXPECT_EQ(PDFTextString("plain"), "plain");
  // The expected strings contain zero bytes, so the length is passed explicitly; without it the
  // literal would end at the first one. Here it is 8: two bytes of byte order mark and three
  // characters of two bytes.
  EXPECT_EQ(PDFTextString("\xC3\xA9t\xC3\xA9"), std::string("\xFE\xFF\0\xE9\0t\0\xE9", 8));
  // U+1F600 lies above FFFF and needs a surrogate pair: F600 remains after subtracting 10000 hex,
  // its upper ten bits 3D give D83D and its lower ten bits 200 give DE00.
  EXPECT_EQ(PDFTextString("\xF0\x9F\x98\x80"), std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6));
  // Not UTF-8: each byte is one character.
  EXPECT_EQ(PDFTextString("\xE9x"), std::string("\xFE\xFF\0\xE9\0x", 6));
}

TEST(PDFObjects, XrefOffsetsPointAtEachObject) {
  TIEPDFObjectList list;
  std::vector<TIEPDFDictionaryObject*> pages;
  // Creation order fixes the numbers checked below: catalog 1, content 2, page 3, page tree 4,
  // info 5. The content must be in the list before the page is made, because the page refers to it
  // by number.
  std::unique_ptr<TIEPDFDictionaryObject> catalog(PDFCreateCatalog(list));
  auto content = std::make_unique<TIEPDFStreamObject>();
  AddPDFObject(list, content.get());
  auto* box = new TIEPDFArrayObject;
  std::unique_ptr<TIEPDFDictionaryObject> page(PDFCreatePage(list, pages, nullptr, content->Number, box));
  std::unique_ptr<TIEPDFDictionaryObject> root(PDFCreatePages(list, pages));
  TIEPDFDictionaryObject info;
  AddPDFObject(list, &info);
  TMemoryStream s;
  WritePDFHeader(s);
  WritePDFObjects(s, list);
  WritePDFXrefTrailer(s, list, info);
  const std::string pdf = Text(StreamBytes(s));
  EXPECT_EQ(pdf.substr(0, 15), "%PDF-1.4\n%\xC8\xD2\xF0\xFE\n");
  EXPECT_NE(pdf.find("/Size 6\n/Root 1 0 R\n/Info 5 0 R\n"), std::string::npos);
  EXPECT_NE(pdf.find("<< /Type /Pages\n/Kids [3 0 R ]\n/Count 1\n>>"), std::string::npos);
  const size_t xref = pdf.find("xref\n0 6\n0000000000 65535 f \n");
  ASSERT_NE(xref, std::string::npos);
  for (int n = 1; n <= 5; ++n) {
    // The table's opening is 29 bytes: 5 for "xref", 4 for "0 6" and 20 for the free entry 0, line
    // ends included. Entries are 20 bytes each, so object 3 is found at xref + 69.
    const std::string entry = pdf.substr(xref + 29 + size_t(n - 1) * 20, 20);
    EXPECT_EQ(entry.substr(10), " 00000 n \n");
    // Eight characters cover a one-digit number and " 0 obj" with its line end. This holds only
    // while the list stays below ten objects.
    EXPECT_EQ(pdf.substr(std::stoul(entry.substr(0, 10)), 8), std::to_string(n) + " 0 obj\n");
  }
  EXPECT_NE(pdf.find("startxref\n" + std::to_string(xref) + "\n%%EOF\n"), std::string::npos);
}

// Puts the same bitmap on every page. The stream is read only after EndPDFDocument, since the
// closing parts of the document are written there.
std::string WritePDF(TIEBitmap& b, TIOParamsVals& params, int pages = 1) {
  TMemoryStream s;
  TProgress progress;
  TIEPDFDocumentPtr document = BeginPDFDocument(s);
  for (int i = 0; i < pages; ++i) AddPDFPage(*document, b, params, progress.Record);
  EndPDFDocument(document, params);
  EXPECT_FALSE(progress.Aborting);
  return Text(StreamBytes(s));
}

TEST(PDFWriter, DocumentLayout) {
  TIEBitmap b;
  ColourPicture(b, 119, 100);
  const Bytes before = BitmapRGB(b);
  TIOParamsVals params;
  params.PDF_COMPRESSION = 1;  // colour: uncompressed
  const std::string one = WritePDF(b, params);
  EXPECT_EQ(BitmapRGB(b), before);  // red and blue swapped only in the copy
  EXPECT_NE(one.find("/Size 8\n/Root 1 0 R\n/Info 7 0 R\n"), std::string::npos);
  // The picture is fitted to the paper width and placed at the top: 595 / 119 = 5, so the height
  // is 100 * 5 = 500 and the lower edge is at 842 - 500 = 342.
  EXPECT_NE(one.find("stream\nq\n595 0 0 500 0 342 cm\n/lm1 Do\nQ\nendstream"), std::string::npos);
  // Length is 119 * 100 * 3 = 35700, the raw samples without row padding, and the dictionary names
  // no filter.
  EXPECT_NE(one.find("<< /Type /XObject\n/Subtype /Image\n/Length 35700\n/ColorSpace /DeviceRGB\n"
                     "/BitsPerComponent 8\n/Width 119\n/Height 100\n>>"),
            std::string::npos);
  EXPECT_NE(one.find("/MediaBox [0 0 595 842 ]"), std::string::npos);
  // The information dictionary holds only the date when the strings are empty.
  EXPECT_TRUE(std::regex_search(one, std::regex("7 0 obj\n<< /CreationDate \\(D:[0-9]{14}\\)\n>>\nendobj")));
  EXPECT_EQ(params.BITSPERSAMPLE, 8);
  EXPECT_EQ(params.SAMPLESPERPIXEL, 3);

  params.PDF_TITLE = "T\xC3\xA9(1)";
  params.PDF_CREATOR = "Morvane";
  const std::string two = WritePDF(b, params, 2);
  EXPECT_NE(two.find("/Resources 2 0 R"), std::string::npos);
  // Each page takes three object numbers, so the second image is 6 when the first is 3. Both pages
  // share resource dictionary 2.
  EXPECT_NE(two.find("/XObject << /lm1 3 0 R\n/lm2 6 0 R\n>>"), std::string::npos);
  EXPECT_NE(two.find("/lm2 Do"), std::string::npos);
  // Escaping works on the UTF-16 bytes, so a backslash lands between the zero byte and its
  // parenthesis. In the literal, \0001 is a zero byte followed by the digit 1, as an octal escape
  // takes at most three digits.
  EXPECT_NE(two.find(std::string("/Title (\xFE\xFF\0T\0\xE9\0\\(\0001\0\\))\n/Creator (Morvane)\n", 24)),
            std::string::npos);

  // A bilevel page asked for JPEG is Group 3 two-dimensional.
  TIEBitmap bw;
  BilevelPicture(bw, 30, 20);
  params.PDF_COMPRESSION = 4;
  const std::string fax = WritePDF(bw, params);
  EXPECT_NE(fax.find("/DecodeParms << /K 1\n/BlackIs1 true\n/Columns 30\n/Rows 20\n/EndOfLine false\n"
                     "/Uncompressed true\n/EncodedByteAlign false\n/EndOfBlock false\n>>"),
            std::string::npos);
}

// Every coding of each colour form, one page each of one document: qpdf
// accepts it, pdfinfo counts the pages, pdfimages names each page's filter,
// and pdftoppm on paper of the image's size gives each page's pixels.
TEST(PDFWriter, EveryCodingRendersTheSourcePixels) {
  for (const char* tool : {"qpdf", "pdfimages", "pdftoppm", "pdfinfo"})
    if (!HaveTool(tool)) GTEST_SKIP() << "no " << tool;
  struct Case {
    bool Bilevel;
    int Code;
    const char* Filter;  // pdfimages -list "enc" column (it shows LZW as "image")
    const char* Colour;  // its "color" column
    int Tolerance;       // mean sample difference allowed (0: exact)
  };
  const Case cases[] = {
      {false, 0, "image", "rgb", 0}, {false, 1, "image", "rgb", 0}, {false, 2, "image", "rgb", 0},
      {false, 3, "image", "rgb", 0}, {false, 4, "jpeg", "rgb", 4},  {false, 5, "image", "rgb", 0},
      {true, 0, "image", "gray", 0}, {true, 1, "image", "gray", 0}, {true, 2, "ccitt", "gray", 0},
      {true, 3, "ccitt", "gray", 0}, {true, 4, "ccitt", "gray", 0}, {true, 5, "image", "gray", 0},
  };
  const int w = 67, h = 45, count = int(std::size(cases));
  std::vector<TIEBitmap> pages(std::size(cases));
  TIOParamsVals params;
  // Paper of the image's size makes one sample one point, so a render can be compared pixel by
  // pixel without scaling.
  params.PDF_PAPERWIDTH = w;
  params.PDF_PAPERHEIGHT = h;
  TMemoryStream s;
  TProgress progress;
  TIEPDFDocumentPtr document = BeginPDFDocument(s);
  for (int i = 0; i < count; ++i) {
    const Case& c = cases[i];
    // Bilevel is tested first because its code 4 is coded as fax, not JPEG, and must match
    // exactly. Only the colour JPEG page gets the smooth picture, which keeps the coding loss
    // small.
    if (c.Bilevel) BilevelPicture(pages[size_t(i)], w, h);
    else if (c.Code == 4) SmoothPicture(pages[size_t(i)], w, h);
    else ColourPicture(pages[size_t(i)], w, h);
    params.PDF_COMPRESSION = static_cast<uint8_t>(c.Code);
    AddPDFPage(*document, pages[size_t(i)], params, progress.Record);
  }
  EndPDFDocument(document, params);
  ASSERT_FALSE(progress.Aborting);
  TempDir dir;
  const std::string path = dir.File("codings.pdf");
  s.SaveToFile(path);
  EXPECT_TRUE(Succeeds("qpdf --check '" + path + "'")) << RunOutput("qpdf --check '" + path + "'", true);
  const std::string info = RunOutput("pdfinfo '" + path + "'");
  EXPECT_TRUE(std::regex_search(info, std::regex("Pages: +12\n"))) << info;
  EXPECT_TRUE(std::regex_search(info, std::regex("Page size: +67 x 45 pts"))) << info;
  const std::string list = RunOutput("pdfimages -list '" + path + "'");
  const std::vector<TRaster> renders = RenderPDF(path, dir);
  // RenderPDF returns an empty list when pdftoppm fails, so this must stop the test before renders
  // is indexed.
  ASSERT_EQ(renders.size(), std::size(cases));
  for (int i = 0; i < count; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(std::string(c.Bilevel ? "bilevel" : "colour") + " code " + std::to_string(c.Code));
    // The columns are page (from 1), image number (from 0), type, width, height, colour,
    // components, bits and coding. The leading line end keeps page 1 from matching inside 11, and
    // the final space ends the coding's name.
    const std::string row = "\\n +" + std::to_string(i + 1) + " +" + std::to_string(i) + " +image +67 +45 +" +
                            c.Colour + " +[13] +" + (c.Bilevel ? "1" : "8") + " +" + c.Filter + " ";
    EXPECT_TRUE(std::regex_search(list, std::regex(row))) << list;
    const TRaster& r = renders[size_t(i)];
    ASSERT_EQ(r.Width, w);
    ASSERT_EQ(r.Height, h);
    // Both measures return 256 when the sizes differ, so a render of the wrong size fails under
    // either tolerance.
    if (c.Tolerance == 0) EXPECT_EQ(MaxDiff(r, pages[size_t(i)]), 0);
    else EXPECT_LE(MeanDiff(r, pages[size_t(i)]), c.Tolerance);
  }
}

}  // namespace

}  // namespace codecs_pdf_test
