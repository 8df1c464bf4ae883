/*
 * Loads one batch input, or one page of it, into the caller's I/O object, and answers the page
 * questions that decide how a row is converted. Load resets the object and the notes of the load
 * before, then the detected type picks the reader: by extension, metafile or typed. The page
 * routines inspect the file themselves and need no Load first, but a PostScript page count passes
 * between them through FPostScriptPageCount.
 */
#include "app/batch/batchloader.h"
#include "app/batch/batchsettings.h"
#include "app/common/loadnotes.h"
#include "app/common/shrinkload.h"
#include "app/batch/transformchain.h"
#include "ieimage/codecs/gif/gif.h"
#include "ieimage/codecs/tiff/tiff.h"
#include "ieimage/io/iedetect.h"
#include "readers/readerload.h"
#include "ieimage/io/ieimageio.h"

namespace {

// A file whose count throws gives 0, which IsMultiPageInput then takes as not multi-page.
int CountTIFFPages(const std::string& fileName) {
  try {
    return IEGetTIFFImageCount(fileName);
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace

uint16_t TBatchLoader::Resolution() const {
  const int32_t dpi = FOptions.IntOfText("Edit4_Text");
  // Clamped before the cast, which would wrap the value otherwise: 70000 gives 65535 here instead
  // of 4464, and -5 gives 0.
  return static_cast<uint16_t>(dpi < 0 ? 0 : dpi > 65535 ? 65535 : dpi);
}

// Asks for nothing unless ShrinkForChain gave settings, the full size can be read and the chain
// yields a target size. It must run before the decode it is meant to shrink.
void TBatchLoader::RequestChainShrink(TIEImageIO& io, const std::string& fileName, int32_t fileType) const {
  int fullWidth, fullHeight, width, height;
  if (FChain && ReadFullSize(fileName, fileType, fullWidth, fullHeight) &&
      ChainShrinkTarget(*FChain, fullWidth, fullHeight, width, height))
    RequestShrinkOnLoad(io, fileName, fileType, width, height, fullWidth, fullHeight);
}

bool TBatchLoader::Load(TIEImageIO& io, const std::string& fileName, int page, std::string& error) {
  io.Params.IPTC_RECORDS.Clear();
  io.Params.SetDefaultParams();
  FInputDate = ReadInputDate(fileName);
  // Cleared up front because not every path sets it: a metafile load and a failed load leave it
  // empty.
  FDamageNote.clear();
  return WithHostFailureReason(fileName, error, [&] { return LoadDetected(io, fileName, page, error); });
}

bool TBatchLoader::LoadDetected(TIEImageIO& io, const std::string& fileName, int page, std::string& error) {
  try {
    const int32_t fileType = BatchDetectFileType(fileName);
    if (fileType == 0) {
      if (!LoadBatchByExtension(io, fileName, Resolution(), page, ReaderOptionsOf(FOptions), error)) return false;
      FDamageNote = InputDamageNote(io, fileName, fileType);
      return true;
    }
    if (fileType == 9 || fileType == 10) return LoadInputMetafile(io, fileName, FOptions, error);
    RequestChainShrink(io, fileName, fileType);
    if (!LoadBatchTyped(io, fileName, fileType, page, error)) return false;
    FDamageNote = InputDamageNote(io, fileName, fileType);
    TIEBitmap& bitmap = *io.WorkingBitmap();
    if (fileType == 2 && FOptions.Bool("ElCheckBox1_Checked") && bitmap.HasAlphaChannel())
      bitmap.RemoveAlphaChannel(true, static_cast<TColor>(FOptions.Int("ElColorCombo4_SelectedColor")));
    return true;
  } catch (const std::exception& e) {
    error = ExceptionReason(e);
    return false;
  }
}

bool TBatchLoader::IsMultiPageInput(const std::string& fileName) {
  // Reset on each call, so that the count of an earlier file cannot be returned for this one.
  FPostScriptPageCount = 0;
  switch (IEDetectFileFormat(fileName, false)) {
    case 0: {
      if (IsVideoExtension(LowerExtension(fileName))) return true;
      if (!IsPostScriptExtension(LowerExtension(fileName))) return false;
      TGflLoadParams params;
      gflGetDefaultLoadParams(params);
      params.ColorModel = GFL_BGR;
      params.LinePadding = 4;
      // Only NumberOfImages is used and the picture is freed at once, so a coarse rendering is
      // enough.
      params.Resolution = 10;
      std::unique_ptr<TGflBitmap> bitmap;
      TGflFileInformation info;
      const TGflError code = gflLoadBitmap(fileName, bitmap, params, &info);
      gflFreeBitmap(bitmap);
      if (code != GFL_NO_ERROR || info.NumberOfImages < 2) return false;
      FPostScriptPageCount = info.NumberOfImages;
      return true;
    }
    case 1: return CountTIFFPages(fileName) > 1;
    case 2: return IEGetGIFImageCount(fileName) > 1;
    case 15:
    case 22:
    case 23: return true;
    default: return false;
  }
}

TBatchPageMode TBatchLoader::ChoosePageMode(const std::string& fileName, const TBatchSettings& settings) {
  if (!settings.UseAdvanced()) return bpmSingle;
  const TFormValues& advanced = settings.Advanced;
  TBatchPageMode mode = bpmSingle;
  if (advanced.Bool("mult2_Checked") && IsMultiPageInput(fileName)) mode = bpmPagesToFiles;
  const int type = settings.OutputTypeIndex();
  const bool multiPageType = type == 3 || type == 6 || type == 7 || type == 11 || type == 22;
  // Tested last, so this mode wins when both boxes are checked; with an output type outside the
  // list, the mode chosen above stands.
  if (advanced.Bool("mult3_Checked") && multiPageType && IsMultiPageInput(fileName)) mode = bpmMultiPage;
  return mode;
}

int TBatchLoader::CountInputPages(const std::string& fileName) {
  // This call must come first: it also fills FPostScriptPageCount, which the switch below returns
  // for a PostScript input.
  if (!IsMultiPageInput(fileName)) return 1;
  switch (IEDetectFileFormat(fileName, false)) {
    case 0: return IsVideoExtension(LowerExtension(fileName)) ? CountVideoFrames(fileName) : FPostScriptPageCount;
    case 1: {
      const int count = CountTIFFPages(fileName);
      if (FOptions.Bool("TIFFPreview_Checked")) return count;
      // The count of the page-number field, or every image when no page
      // carries one (a count below 1 would convert nothing).
      TIEImageIO io;
      io.ReadParamsFromFileFormat(fileName, 1);
      return io.Params.TIFF_PAGECOUNT >= 1 ? io.Params.TIFF_PAGECOUNT : count;
    }
    case 2: return IEGetGIFImageCount(fileName);
    case 15:
    case 22:
    case 23: return CountVideoFrames(fileName);
    default: return 1;
  }
}
