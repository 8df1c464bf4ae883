// The loader of the command line: the batch's dispatch by detected type and,
// for files no content test knows, by extension, with fixed settings (the
// first page, the page loader's default resolution).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "app/common/inputload.h"
#include "app/cmdline/commandline.h"
#include "app/common/imageplugins.h"
#include "app/common/shrinkload.h"
#include "ieimage/codecs/jpeg/jpeg.h"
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

// The JPEG library's warnings that mean pixels were lost: a data segment cut
// short, a bad Huffman code, the file ending before the image, a missing
// restart marker. (Others, such as stray bytes before a marker, lose nothing.)
bool JPEGWarningLosesPixels(int code) {
  return code == JWRN_HIT_MARKER || code == JWRN_HUFF_BAD_CODE || code == JWRN_JPEG_EOF || code == JWRN_MUST_RESYNC;
}

// How many rows at the bottom of an 8-bit gray or 24-bit picture are plain
// mid-gray (level 128 in every sample): what the JPEG library gives the
// blocks whose data are missing.
int MissingJPEGRows(TIEBitmap& bitmap) {
  const TIEPixelFormat format = bitmap.GetPixelFormat();
  if (format != ie24RGB && format != ie8g) return 0;
  const size_t bytes = static_cast<size_t>(bitmap.GetWidth()) * (format == ie24RGB ? 3 : 1);
  int rows = 0;
  for (int y = bitmap.GetHeight() - 1; y >= 0; --y, ++rows) {
    const uint8_t* row = bitmap.GetScanline(y);
    for (size_t i = 0; i < bytes; ++i)
      if (row[i] != 128) return rows;
  }
  return rows;
}

// What a JPEG file that loaded with damage kept, or "" when it lost nothing.
std::string JPEGDamageNote(TIEImageIO& io) {
  const TIOParamsVals& p = io.Params;
  if (p.JPEG_WARNINGTOT <= 0 || !JPEGWarningLosesPixels(p.JPEG_WARNINGCODE)) return {};
  std::string note = "damaged (" + IEJpegMessageText(p.JPEG_WARNINGCODE) + "): ";
  TIEBitmap& bitmap = *io.WorkingBitmap();
  const int height = bitmap.GetHeight(), missing = MissingJPEGRows(bitmap);
  if (missing > 0 && missing < height)
    return note + "rows 1 to " + std::to_string(height - missing) + " of " + std::to_string(height) +
           " were read, the rest is gray";
  if (missing == height) return note + "no row was read, the picture is gray";
  return note + "the picture is kept as far as it could be read";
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
  if (error.empty()) {
    try {
      const int32_t fileType = BatchDetectFileType(fileName);
      if (run.ShrinkWidth > 0 && run.ShrinkHeight > 0)
        RequestShrinkOnLoad(io, fileName, fileType, run.ShrinkWidth, run.ShrinkHeight);
      // Photo CD at 4Base, stepping down as the batch does when the file does
      // not hold it (a Photo CD as ImageMagick writes it, ours among them,
      // ends at Base); Photoshop files only through the content test.
      const TReaderLoadOptions readers{3, true, false};
      loaded = fileType == 0 ? LoadBatchByExtension(io, fileName, 0, page, readers, error)
                             : LoadBatchTyped(io, fileName, fileType, page, error);
    } catch (const std::exception& e) {
      loaded = false;
      error = e.what();
    }
  }
  if (!loaded) {
    run.Report(fileName, "File not readable: " + error);
    run.Failed = true;
  } else if (const std::string damage = JPEGDamageNote(io); !damage.empty()) {
    run.Report(fileName, damage);  // converted all the same
  }
  return loaded;
}
