/*
 * Produces what a file panel shows: a size in pixels and, on request, a small picture. LoadPreview
 * takes one of three routes: the extension sends PostScript-family files to the page renderer, a
 * detected type goes to LoadTyped, and what detection does not know goes to LoadByExtension. Each
 * route assigns target only after its load has succeeded, so a failed load leaves the caller's
 * bitmap as it was.
 */
#include "app/mainwindow/preview.h"

#include <filesystem>

#include "app/batch/batchsettings.h"
#include "app/common/imageplugins.h"
#include "app/common/inputload.h"
#include "app/mainwindow/postscriptpages.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/io/ieimageio.h"
#include "readers/readerload.h"

namespace {

constexpr int kMetafileWidth = 135;
constexpr TColor kWhite = 0xFFFFFF;

// The reduced load of a type that detection knows.
bool LoadTyped(TIEImageIO& io, const std::string& fileName, int32_t type, std::string& error) {
  if (type == 9 || type == 10) return LoadBatchMetafile(io, fileName, kMetafileWidth, -1, kWhite, error);
  io.Params.JPEG_SCALE = 0;
  io.Params.WIDTH = io.Params.HEIGHT = PreviewWantedSize;
  io.Params.RAW_HALFSIZE = true;
  io.Params.SetRAW_GetExifThumbnail(true);
  if (type == 3) io.Params.SetJPEG_GetExifThumbnail(true);
  if (!LoadBatchTyped(io, fileName, type, -1, error)) return false;
  if (type == 3 && io.WorkingBitmap()->GetWidth() <= 2) {  // no useful thumbnail: the image itself
    io.Params.SetJPEG_GetExifThumbnail(false);
    // io has already been through one load here, so the wanted size is set afresh for the second.
    io.Params.WIDTH = io.Params.HEIGHT = PreviewWantedSize;
    return LoadBatchTyped(io, fileName, type, -1, error);
  }
  return true;
}

// The load by extension of a type that detection does not know.
bool LoadByExtension(TIEImageIO& io, const std::string& fileName, const std::string& extension, std::string& error) {
  if (extension == ".wmf" || extension == ".emf")
    return LoadBatchMetafile(io, fileName, kMetafileWidth, -1, kWhite, error);
  TFormValues options = InputOptionsSettings();
  options.RestoreFromSettings();
  TReaderLoadOptions readers = ReaderOptionsOf(options);
  readers.PCDIndex = 0;  // Base/16
  readers.RetryPCD = false;
  readers.Photoshop = false;
  return LoadBatchByExtension(io, fileName, 0, -1, readers, error);
}

}  // namespace

bool LoadPreview(bool load, const std::string& fileName, TIEBitmap& target, TPreviewInfo& info) {
  info = {};
  std::error_code ec;
  // The error_code form answers false where the query itself fails; this line stands outside the
  // try, so a throw would reach the caller.
  if (!std::filesystem::is_regular_file(fileName, ec)) return false;
  info.Extension = LowerExtension(fileName);
  RegisterImagePlugins();
  std::string error;
  try {
    if (IsPostScriptExtension(info.Extension)) {  // measured by rendering, also without load
      TIEBitmap page;
      int32_t pages = 0;  // the preview's own: the window's page count is not touched
      if (!LoadPostScriptPage(fileName, true, 0, 0, page, pages, error)) return false;
      info.Width = page.GetWidth(), info.Height = page.GetHeight();
      if (load) target.Assign(&page);
      return true;
    }
    TIEImageIO io;
    const int32_t type = BatchDetectFileType(fileName);
    if (type != 0) {
      io.ReadParamsFromFile(fileName);
      const bool measured = !io.Aborting && io.Params.WIDTH > 0;
      // An aborted read or a width of 0 counts as unmeasured, and both sides are then reported as
      // 0.
      info.Width = measured ? io.Params.WIDTH : 0;
      info.Height = measured ? io.Params.HEIGHT : 0;
      if (!load) return measured;
      // A second loader takes the reduced picture, so the size read into io.Params is not
      // overwritten by it.
      TIEImageIO picture;
      if (!LoadTyped(picture, fileName, type, error)) return false;
      if (!measured) info.Width = picture.WorkingBitmap()->GetWidth(), info.Height = picture.WorkingBitmap()->GetHeight();
      target.Assign(picture.WorkingBitmap());
      return true;
    }
    // An unknown type is not measured without loading it, so such a call ends here with only the
    // extension filled in.
    if (!load || !LoadByExtension(io, fileName, info.Extension, error)) return false;
    info.Width = io.WorkingBitmap()->GetWidth(), info.Height = io.WorkingBitmap()->GetHeight();
    target.Assign(io.WorkingBitmap());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::string PreviewSizeText(int64_t size) {
  // The division drops the remainder: 1023 gives "1023 bytes", 1024 and 2047 both give "1 Kb",
  // 2048 gives "2 Kb".
  return size >= 1024 ? std::to_string(size / 1024) + " Kb" : std::to_string(size) + " bytes";
}
