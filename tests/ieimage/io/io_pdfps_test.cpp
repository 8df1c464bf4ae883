// PostScript and PDF members of the I/O object, and the PDF document written
// page by page.
#include <gtest/gtest.h>

#include <regex>

#include "../codecs/codecs_pdfps_fixture.h"
#include "ieimage/io/ieimageio.h"

namespace io_pdfps_test {

using namespace pdfps_fixture;

namespace {

TEST(PDFPSImageIO, SaveByNameAndStream) {
  struct Case {
    const char* Extension;
    int32_t FileType;
    const char* Magic;
  };
  for (const Case& c : {Case{".ps", 17, "%!PS-Adobe-3.0\r\n"}, Case{".EPS", 17, "%!PS-Adobe-3.0\r\n"},
                        Case{".pdf", 18, "%PDF-1.4\n"}}) {
    SCOPED_TRACE(c.Extension);
    TempDir dir;
    TIEImageIO io;
    ColourPicture(*io.WorkingBitmap(), 20, 10);
    io.WorkingBitmap()->SetPixelFormat(ie8g);  // written from an ie24RGB conversion
    const std::string path = dir.File(std::string("a") + c.Extension);
    io.SaveToFile(path);
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(io.Params.FILETYPE, c.FileType);
    EXPECT_EQ(Text(ReadBytes(path)).substr(0, std::string(c.Magic).size()), c.Magic);
    TMemoryStream s;
    io.SaveToStream(s, c.FileType);
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(Text(StreamBytes(s)).substr(0, std::string(c.Magic).size()), c.Magic);
  }
}

TEST(PDFPSImageIO, DocumentPageByPage) {
  TempDir dir;
  const std::string path = dir.File("doc.pdf");
  WriteBytes(path, Bytes{'o', 'l', 'd'});
  {
    TIEImageIO io;
    io.CreatePDFFile(path);
    ASSERT_FALSE(io.Aborting);
    io.Params.PDF_COMPRESSION = 5;
    ColourPicture(*io.WorkingBitmap(), 30, 20);
    io.SaveToPDF();
    EXPECT_FALSE(io.Aborting);
    BilevelPicture(*io.WorkingBitmap(), 40, 40);
    io.Params.PDF_COMPRESSION = 2;
    io.SaveToPDF();
    EXPECT_FALSE(io.Aborting);
    ColourPicture(*io.WorkingBitmap(), 10, 50);
    io.WorkingBitmap()->SetPixelFormat(ie8g);
    io.SaveToPDF();
    EXPECT_EQ(io.WorkingBitmap()->GetPixelFormat(), ie24RGB);  // the conversion stays
    EXPECT_EQ(Text(ReadBytes(path)), "old");  // nothing replaces the file before it closes
    io.ClosePDFFile();
    EXPECT_FALSE(io.Aborting);
    EXPECT_EQ(io.Params.FILETYPE, 18);
  }
  EXPECT_EQ(Text(ReadBytes(path)).substr(0, 8), "%PDF-1.4");
  EXPECT_EQ(dir.Entries().size(), 1u);  // no temporary file left
  if (HaveTool("qpdf") && HaveTool("pdfinfo")) {
    EXPECT_TRUE(Succeeds("qpdf --check '" + path + "'"));
    EXPECT_TRUE(std::regex_search(RunOutput("pdfinfo '" + path + "'"), std::regex("Pages: +3\n")));
  }
}

TEST(PDFPSImageIO, FailedOrDroppedDocumentsLeaveTheOldFile) {
  TempDir dir;
  const std::string path = dir.File("doc.pdf");
  WriteBytes(path, Bytes{'o', 'l', 'd'});
  TIEImageIO io;
  io.SaveToPDF();  // no document open
  EXPECT_TRUE(io.Aborting);

  // A page that fails fails the document.
  io.CreatePDFFile(path);
  ColourPicture(*io.WorkingBitmap(), 8, 8);
  io.SaveToPDF();
  EXPECT_FALSE(io.Aborting);
  io.WorkingBitmap()->FreeImage(true);
  io.SaveToPDF();
  EXPECT_TRUE(io.Aborting);
  io.ClosePDFFile();
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(Text(ReadBytes(path)), "old");

  // A stopped document, and one without pages, write nothing.
  ColourPicture(*io.WorkingBitmap(), 8, 8);
  io.CreatePDFFile(path);
  io.SaveToPDF();
  io.CancelPDFFile();
  io.CreatePDFFile(path);
  io.ClosePDFFile();
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(Text(ReadBytes(path)), "old");
  EXPECT_EQ(dir.Entries().size(), 1u);

  // A document still open when the object goes is written.
  {
    TIEImageIO last;
    ColourPicture(*last.WorkingBitmap(), 8, 8);
    last.CreatePDFFile(path);
    last.SaveToPDF();
  }
  EXPECT_EQ(Text(ReadBytes(path)).substr(0, 8), "%PDF-1.4");
}

}  // namespace

}  // namespace io_pdfps_test
