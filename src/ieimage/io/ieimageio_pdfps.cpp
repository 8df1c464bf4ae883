// PostScript (17) and PDF (18) members of the I/O object, with the document
// of many PDF pages.
#include "ieimage/codecs/pdf.h"
#include "ieimage/codecs/postscript.h"
#include "ieimage/io/ieimageio.h"

namespace {

constexpr int32_t kPS = 17, kPDF = 18;

}  // namespace

void TIEImageIO::SaveToFilePS(const std::string& fileName) {
  // The true has SaveFileFrame turn the working bitmap into ie24RGB unless it is already that or
  // ie1g, so the writer meets just these two formats.
  SaveFileFrame(fileName, kPS, true,
                [&](TStream& s, TIEProgressRecord& p) { WritePSStream(s, *FWorkingBitmap, Params, p); });
}

void TIEImageIO::SaveToStreamPS(TStream& stream) {
  SaveStreamFrame(stream, true, [&](TStream& s, TIEProgressRecord& p) { WritePSStream(s, *FWorkingBitmap, Params, p); });
}

void TIEImageIO::SaveToFilePDF(const std::string& fileName) {
  SaveFileFrame(fileName, kPDF, true,
                [&](TStream& s, TIEProgressRecord& p) { WritePDFStream(s, *FWorkingBitmap, Params, p); });
}

void TIEImageIO::SaveToStreamPDF(TStream& stream) {
  SaveStreamFrame(stream, true,
                  [&](TStream& s, TIEProgressRecord& p) { WritePDFStream(s, *FWorkingBitmap, Params, p); });
}

// ---- the document of many pages

struct TIEImageIO::TPDFFile {
  explicit TPDFFile(const std::string& fileName) : File(fileName), Document(BeginPDFDocument(File)) {}
  TAtomicFileStream File;  // declared first: the document writes into it
  // Members are destroyed in reverse order, so the document goes while the file it writes into
  // still exists.
  TIEPDFDocumentPtr Document;
  // Once set it stays set: one failed page makes ClosePDFFile discard the whole document, even if
  // later pages were added without error.
  bool Failed = false;
};

// Defined here because TPDFFile is a complete type only in this source file.
void TIEImageIO::TPDFFileDeleter::operator()(TPDFFile* file) const { delete file; }

void TIEImageIO::CreatePDFFile(const std::string& fileName) {
  if (Reentered()) return;
  ClosePDFFile();  // an open document is not lost
  // If the file can't be opened the constructor throws, leaving Aborting set and no document open.
  Aborting = true;
  FPDFFile.reset(new TPDFFile(fileName));
  Aborting = false;
}

// Adds the working bitmap as one page. The order of calls is CreatePDFFile, then this once for
// each page, then ClosePDFFile to keep the document or CancelPDFFile to drop it. Without an open
// document it just sets Aborting.
void TIEImageIO::SaveToPDF() {
  if (Reentered()) return;
  if (!FPDFFile) {
    Aborting = true;
    return;
  }
  Aborting = false;
  TIEProgressRecord progress = MakeProgress(true);
  try {
    if (!PrepareBitmap()) {
      Aborting = true;
    } else {
      const TIEPixelFormat format = FWorkingBitmap->GetPixelFormat();
      if (format != ie24RGB && format != ie1g) FWorkingBitmap->SetPixelFormat(ie24RGB);
      AddPDFPage(*FPDFFile->Document, *FWorkingBitmap, Params, progress);
    }
  } catch (...) {
    Aborting = true;
    FPDFFile->Failed = true;
    throw;
  }
  if (Aborting) FPDFFile->Failed = true;
}

void TIEImageIO::ClosePDFFile() {
  if (!FPDFFile) return;
  // Moving the document into a local empties FPDFFile at once, so every way out, an exception
  // included, leaves no document open.
  std::unique_ptr<TPDFFile, TPDFFileDeleter> file = std::move(FPDFFile);
  Aborting = true;
  if (file->Failed || PDFPageCount(*file->Document) == 0) return;  // the temporary file goes with it
  EndPDFDocument(file->Document, Params);
  // The commit must follow EndPDFDocument, which still writes to the file.
  file->File.Commit();
  Params.FILENAME = file->File.FileName();
  Params.FILETYPE = kPDF;
  Aborting = false;
}

// Without a Commit the pages written so far are discarded. Aborting and Params stay as they were.
void TIEImageIO::CancelPDFFile() { FPDFFile.reset(); }
