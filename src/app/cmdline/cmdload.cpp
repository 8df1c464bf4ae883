// The loader of the command line: the batch's dispatch by detected type and,
// for files no content test knows, by extension, with fixed settings (the
// first page, the page loader's default resolution).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/common/inputload.h"
#include "app/common/loaddamage.h"
#include "app/cmdline/commandline.h"
#include "app/common/imageplugins.h"
#include "app/common/shrinkload.h"
#include "ieimage/io/ieimageio.h"
#include "readers/readerload.h"

namespace {

// The system's reason when the file cannot even be opened (permission
// denied, no such file), else empty: no content test need run then.
std::string OpenFailure(const std::string& fileName) {
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  return {};
}

}  // namespace

bool LoadImageForCommandLine(TIEImageIO& io, const std::string& fileName, int page, TCommandLineRun& run) {
  if (!run.PluginsSettled && InputMayNeedImagePlugins(fileName)) RegisterImagePlugins();
  io.Params.IPTC_RECORDS.Clear();
  io.Params.SetDefaultParams();
  run.InputDate = ReadInputDate(fileName);
  run.InputPath = fileName;
  std::string error = OpenFailure(fileName);
  bool loaded = false;
  int32_t fileType = 0;
  if (error.empty()) loaded = WithHostFailureReason(fileName, error, [&] {
    try {
      fileType = BatchDetectFileType(fileName);
      if (run.ShrinkWidth > 0 && run.ShrinkHeight > 0)
        RequestShrinkOnLoad(io, fileName, fileType, run.ShrinkWidth, run.ShrinkHeight);
      // Photo CD at 4Base, stepping down as the batch does when the file does
      // not hold it (a Photo CD as ImageMagick writes it, ours among them,
      // ends at Base); Photoshop files only through the content test.
      const TReaderLoadOptions readers{3, true, false};
      return fileType == 0 ? LoadBatchByExtension(io, fileName, 0, page, readers, error)
                           : LoadBatchTyped(io, fileName, fileType, page, error);
    } catch (const std::exception& e) {
      error = e.what();
      return false;
    }
  });
  if (!loaded) {
    run.Report(fileName, "File not readable: " + error);
    run.Failed = true;
  } else if (const std::string damage = LoadDamageNote(io, fileName, fileType); !damage.empty()) {
    run.Report(fileName, damage);  // converted all the same
  }
  return loaded;
}
