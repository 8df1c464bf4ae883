#include "app/mainwindow/preview.h"

#include "app/common/inputload.h"
#include "readers/readerload.h"
#include "app/common/imageplugins.h"
#include "app/mainwindow/postscriptpages.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/io/ieimageio.h"

namespace {

constexpr int kPreviewSide = 256;  // a JPEG is decoded at the smallest scale that still holds this

}  // namespace

bool LoadPreview(bool load, const std::string& fileName, TIEBitmap& target, TPreviewInfo& info) {
  info = {};
  info.Extension = LowerExtension(fileName);
  RegisterImagePlugins();
  std::string error;
  try {
    if (IsPostScriptExtension(info.Extension)) {
      TIEBitmap page;
      int32_t pages = 0;  // the preview's own: the window's page count is not touched
      if (!LoadPostScriptPage(fileName, true, 0, 0, page, pages, error)) return false;
      info.Width = page.GetWidth(), info.Height = page.GetHeight();
      if (load) target.Assign(&page);
      return true;
    }
    TIEImageIO io;
    const int32_t type = BatchDetectFileType(fileName);
    if (!load) {
      io.ReadParamsFromFile(fileName);
      if (io.Aborting || io.Params.WIDTH <= 0) return false;
      info.Width = io.Params.WIDTH, info.Height = io.Params.HEIGHT;
      return true;
    }
    io.Params.JPEG_SCALE = 0;
    io.Params.WIDTH = io.Params.HEIGHT = kPreviewSide;
    const bool loaded = type == 0 ? LoadBatchByExtension(io, fileName, 0, -1, TReaderLoadOptions{}, error)
                                  : LoadBatchTyped(io, fileName, type, -1, error);
    if (!loaded) return false;
    const bool scaled = io.Params.JPEG_SCALE_USED > 1;
    info.Width = scaled ? io.Params.ORIGINALWIDTH : io.WorkingBitmap()->GetWidth();
    info.Height = scaled ? io.Params.ORIGINALHEIGHT : io.WorkingBitmap()->GetHeight();
    target.Assign(io.WorkingBitmap());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::string PreviewSizeText(int64_t size) {
  return size >= 1024 ? std::to_string(size / 1024) + " Kb" : std::to_string(size) + " bytes";
}
