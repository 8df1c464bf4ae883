// The loader of the command line: the batch's dispatch by detected type and,
// for files no content test knows, by extension, with fixed settings (the
// first page, the page loader's default resolution).
#include "app/batchload.h"
#include "app/commandline.h"
#include "app/imageplugins.h"
#include "ieimage/io/ieimageio.h"

bool LoadImageForCommandLine(TIEImageIO& io, const std::string& fileName, int page, TCommandLineRun& run) {
  RegisterImagePlugins();
  io.Params.IPTC_RECORDS.Clear();
  io.Params.SetDefaultParams();
  run.InputDate = ReadInputDate(fileName);
  std::string error;
  bool loaded;
  try {
    const int32_t fileType = BatchDetectFileType(fileName);
    loaded = fileType == 0 ? LoadBatchByExtension(io, fileName, 0, page, error)
                           : LoadBatchTyped(io, fileName, fileType, page, error);
  } catch (const std::exception& e) {
    loaded = false;
    error = e.what();
  }
  if (!loaded) {
    run.Report(fileName, "File not readable: " + error);
    run.Failed = true;
  }
  return loaded;
}
