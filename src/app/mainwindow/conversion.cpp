/*
 * Turns a conversion request into a written file, by one of two paths. A multi-page request reads
 * page after page into a separate image object and builds a temporary file that replaces the
 * target at the end. Any other request saves the document's own image directly. Both paths set the
 * format options just before writing, because those depend on the size of the image at hand.
 * Failures, thrown or returned, end as false with a text in error, and the file date is copied
 * only after success.
 */
#include "app/mainwindow/conversion.h"

#include <unistd.h>

#include <filesystem>

#include "app/common/formatoptions.h"
#include "app/common/imageplugins.h"
#include "app/common/inputload.h"
#include "app/common/outputsave.h"
#include "app/batch/batchsettings.h"
#include "app/mainwindow/filetables.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/proc/iecolordepth.h"
#include "platform/stream.h"

namespace fs = std::filesystem;

std::string ConvertTargetName(const std::string& chosen, int savePosition) {
  fs::path path(chosen);
  const std::string file = path.filename().string();
  const size_t dot = file.rfind('.');
  // Only the last extension goes: "a.b.png" keeps "a.b". A name whose only dot comes first, such
  // as ".scan", counts as having no extension and is kept whole.
  const std::string stem = dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
  return (path.parent_path() / (stem + SaveTypeAt(savePosition).Extension)).string();
}

bool IsMultiPageConversion(const TImageDocument& document, const TConvertRequest& request) {
  // Every condition must hold; a one-page source, an unnamed document or a single-page output type
  // falls back to saving the shown image.
  return request.MultiPage && SaveTypeAt(request.SavePosition).MultiPage && document.PageCount() > 1 &&
         document.PageKind() != pkSingle && !document.FileName().empty();
}

TBatchSettings ConversionSettings() {
  TBatchSettings settings;
  settings.RestoreFromSettings();
  // Switched off in this copy only; nothing is stored back here.
  settings.Panel.SetBool("CheckBox1_Checked", false);
  settings.Panel.SetBool("keepdatetime_Checked", false);
  return settings;
}

bool ConvertChangesImage(int savePosition) {
  const std::string extension = SaveTypeAt(savePosition).Extension;
  return extension == ".wbmp" || extension == ".wap";
}

namespace {

// Convert's rules of the format options for the image in io.
void SetConvertParams(TIEImageIO& io, const std::string& extension, const TFormValues& format) {
  const TIEBitmap* image = io.WorkingBitmap();
  // Without a bitmap the options are worked out for size 0 x 0.
  ApplyFormatOptions(io.Params, extension, format, image ? image->GetWidth() : 0, image ? image->GetHeight() : 0,
                     TFormatRules::Convert);
}

// Every page of the source into one file at path (a temporary name).
bool WritePages(TImageDocument& document, const std::string& path, const std::string& extension,
                const TBatchSettings& settings, const TOpenOptions& options, std::string& error) {
  // Taken from the document once, then applied to each page after its read, so every page gets the
  // same resolution.
  const int dpiX = document.IO().Params.DPIX, dpiY = document.IO().Params.DPIY;
  TIEImageIO io;
  const bool isPDF = extension == ".pdf";
  // A PDF stays open across the whole loop: each page is added to it, and every return below
  // either closes or cancels it.
  if (isPDF) io.CreatePDFFile(path);
  for (int32_t page = 0; page < document.PageCount(); ++page) {
    if (!document.ReadPage(io, page, options)) {
      error = "page " + std::to_string(page + 1) + " cannot be read: " + document.LastError();
      if (isPDF) io.CancelPDFFile();
      return false;
    }
    io.Params.SetDpiX(dpiX);
    io.Params.SetDpiY(dpiY);
    SetConvertParams(io, extension, settings.Format);
    io.Params.SetImageIndex(page);
    if (isPDF) {
      io.SaveToPDF();
    } else if (page == 0) {
      // Page 0 creates the file, and the branches below insert the later pages into it. Whatever
      // is not PDF, GIF or DCX is extended as TIFF.
      if (!SaveBatchOutput(io, path, OutputTypeOf(extension), error)) return false;
    } else if (extension == ".gif") {
      io.InsertIntoFileGIF(path);
    } else if (extension == ".dcx") {
      io.InsertIntoFileDCX(path);
    } else {
      io.InsertIntoFileTIFF(path);
    }
    // The PDF and insert calls give no result that is looked at here, so the abort flag is what
    // reveals a failed page.
    if (io.Aborting) {
      error = "page " + std::to_string(page + 1) + " could not be written";
      if (isPDF) io.CancelPDFFile();
      return false;
    }
  }
  if (isPDF) io.ClosePDFFile();
  return true;
}

}  // namespace

bool ConvertImage(TImageDocument& document, const TConvertRequest& request, const TBatchSettings& settings,
                  const TOpenOptions& options, std::string& error) {
  const std::string extension = SaveTypeAt(request.SavePosition).Extension;
  // An open leaves the plug-ins alone unless the file needs them; the writers
  // of their formats are registered here.
  RegisterImagePlugins();
  bool written = false;
  try {
    if (IsMultiPageConversion(document, request)) {
      // The pages are written beside the target and renamed over it.
      if (error = ReplaceRefusal(request.Target); !error.empty()) return false;
      const fs::path target(request.Target);
      // For /out/scan.gif and process 4321 this is /out/.~scan.4321.gif. Staying in the target's
      // folder keeps the rename within one file system, and the process number keeps two running
      // programs apart.
      const std::string temporary =
          (target.parent_path() / (".~" + target.stem().string() + "." + std::to_string(::getpid()) + extension))
              .string();
      written = WritePages(document, temporary, extension, settings, options, error);
      std::error_code ec;
      if (written) {
        fs::rename(temporary, request.Target, ec);
        // The comma puts both assignments under the if, so a failed rename also leads to the
        // removal below.
        if (ec) error = "the file could not be written: " + ec.message(), written = false;
      }
      if (!written) fs::remove(temporary, ec);
    } else {
      // The options need the image's size and the writer its pixels, so the full image must be
      // there before either step.
      if (!document.EnsureFullImage()) {
        error = document.LastError();
        return false;
      }
      TIEImageIO& io = document.IO();
      // A wireless bitmap is black and white by ordered dithering, and the
      // dithered image stays the shown one.
      if (ConvertChangesImage(request.SavePosition)) IEConvertToBWOrdered(document.Bitmap());
      SetConvertParams(io, extension, settings.Format);
      written = SaveBatchOutput(io, request.Target, OutputTypeOf(extension), error);
    }
  } catch (const std::exception& e) {
    error = e.what();
    written = false;
  }
  // Comes last because writing the file would set a new date again; a document without a file name
  // or a known date leaves the target's date as written.
  if (written && request.KeepDate && !document.FileName().empty() && document.FileDate())
    SetFileDate(request.Target, *document.FileDate());
  return written;
}
