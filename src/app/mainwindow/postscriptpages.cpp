/*
 * Loads PostScript pages through the GFL library, either as a cheap test that loading works at all
 * or as a bitmap for the caller.
 */
#include "app/mainwindow/postscriptpages.h"

#include "app/common/inputload.h"
#include "ieimage/bitmap/iebitmap.h"
#include "platform/gfl.h"

namespace {

constexpr uint16_t kProbeResolution = 5;
constexpr uint16_t kPreviewResolution = 25;

}  // namespace

bool ProbePostScriptSupport(const std::string& fileName) {
  TGflLoadParams params;
  gflGetDefaultLoadParams(params);
  params.ColorModel = GFL_BGR;
  params.Resolution = kProbeResolution;
  std::unique_ptr<TGflBitmap> bitmap;
  const TGflError code = gflLoadBitmap(fileName, bitmap, params, nullptr);
  gflFreeBitmap(bitmap);
  return code == GFL_NO_ERROR;
}

bool LoadPostScriptPage(const std::string& fileName, bool preview, int64_t resolution, int32_t page,
                        TIEBitmap& target, int32_t& pageCount, std::string& error) {
  // Checked before the cast below, which would turn 65536 into 0. A preview uses its own
  // resolution and skips the test.
  if (!preview && (resolution < 0 || resolution > UINT16_MAX)) {
    error = "the resolution " + std::to_string(resolution) + " is out of range";
    return false;
  }
  TGflLoadParams params;
  gflGetDefaultLoadParams(params);
  params.ColorModel = GFL_BGR;
  params.LinePadding = 4;
  params.Resolution = preview ? kPreviewResolution : static_cast<uint16_t>(resolution);
  if (page > 0) params.ImageWanted = page;
  std::unique_ptr<TGflBitmap> bitmap;
  TGflFileInformation info;
  const TGflError code = gflLoadBitmap(fileName, bitmap, params, &info);
  // Set before the error check, so a failed load can still report the count; with one page or none
  // the caller's value stays.
  if (info.NumberOfImages > 1) pageCount = info.NumberOfImages;
  if (code != GFL_NO_ERROR) {
    error = gflGetErrorString(code);
    return false;
  }
  TIEBitmap page_bitmap;
  const bool taken = GflBitmapToIEBitmap(*bitmap, page_bitmap);
  gflFreeBitmap(bitmap);
  if (!taken) {
    error = "the page has a pixel depth that cannot be shown";
    return false;
  }
  // Reached only after loading and conversion succeed, so on failure target keeps its old image.
  target.Assign(&page_bitmap);
  return true;
}
