/*
 * Saves one image of a batch run by one of three routes, picked from the output's extension and
 * the append flag: page insertion for GIF and TIFF, page insertion for DCX, and SaveBatchOutput
 * otherwise. The writer parameters are set before the route is picked. A standard exception on the
 * way becomes an error text and false.
 */
#include "app/batch/batchsaver.h"


#include "app/common/formatoptions.h"
#include "app/common/outputsave.h"
#include "app/batch/batchsettings.h"
#include "ieimage/codecs/gif/gif.h"
#include "ieimage/codecs/tiff/tiff.h"
#include "ieimage/core/ieutils.h"
#include "ieimage/io/ieimageio.h"
#include "platform/exception.h"

namespace {

bool IsGIF(const std::string& e) { return e == ".gif"; }
bool IsTIFF(const std::string& e) { return e == ".tif" || e == ".tiff"; }

}  // namespace

void SetBatchSaveParams(TIEImageIO& io, const std::string& e, const TBatchSettings& settings) {
  TIOParamsVals& p = io.Params;
  if (settings.UseAdvanced()) {
    const TFormValues& a = settings.Advanced;
    if (a.Bool("isDPIx_Checked")) p.SetDpiX(a.Int("UpDown47_Position"));
    if (a.Bool("isDPIy_Checked")) p.SetDpiY(a.Int("UpDown48_Position"));
  }
  // With no image loaded the format rules get a size of 0 by 0.
  const TIEBitmap* image = io.WorkingBitmap();
  ApplyFormatOptions(p, e, settings.Format, image ? image->GetWidth() : 0, image ? image->GetHeight() : 0,
                     TFormatRules::Batch);
}

bool SaveBatchImage(TIEImageIO& io, const std::string& path, bool append, const TBatchSettings& settings,
                    const TInputDate& inputDate, std::string& error) {
  const std::string e = LowerExtension(path);
  bool saved = false;
  try {
    SetBatchSaveParams(io, e, settings);
    if (append && (IsGIF(e) || IsTIFF(e))) {
      // The count of pages already in the file is the index after the last: with 3 pages (0 to 2)
      // the new one gets index 3.
      io.Params.SetImageIndex(IsGIF(e) ? IEGetGIFImageCount(path) : IEGetTIFFImageCount(path));
      const int32_t pages = IsGIF(e) ? io.InsertIntoFileGIF(path) : io.InsertIntoFileTIFF(path);
      io.Params.SetImageIndex(0);
      saved = pages > 0 && !io.Aborting;
      if (!saved) error = "the page could not be added to the file";
    } else if (append && e == ".dcx") {
      io.Params.SetImageIndex(IEGetDCXImageCount(path));
      io.InsertIntoFileDCX(path);
      io.Params.SetImageIndex(0);
      // The insert's result is not used here, so Aborting alone decides.
      saved = !io.Aborting;
      if (!saved) error = "the page could not be added to the file";
    } else {
      saved = SaveBatchOutput(io, path, OutputTypeOf(e), error);
    }
  } catch (const std::exception& ex) {
    error = ex.what();
    saved = false;
  }
  // Comes after the writing, which would itself change the file's date.
  if (settings.Panel.Bool("keepdatetime_Checked") && inputDate && IEFileExists(path)) SetFileDate(path, *inputDate);
  return saved;
}
