#include "app/common/loadnotes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/codecs/jpeg/jpegbytes.h"
#include "ieimage/io/ieimageio.h"

namespace {

// The file type that content detection gives JPEG files.
constexpr int32_t kJPEGFileType = 3;

// True when a JPEG file ends before its end-of-image marker (after any zero
// bytes of padding): the data were cut short.
bool JPEGFileCutShort(const std::string& fileName) {
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const off_t size = ::lseek(fd, 0, SEEK_END);
  uint8_t tail[4096];
  const off_t start = size > static_cast<off_t>(sizeof tail) ? size - static_cast<off_t>(sizeof tail) : 0;
  const ssize_t n = size > 0 ? ::pread(fd, tail, static_cast<size_t>(size - start), start) : 0;
  ::close(fd);
  if (n <= 0 || std::all_of(tail, tail + n, [](uint8_t b) { return b == 0; }))
    return false;  // nothing read, or a tail of zeros only: nothing to tell
  return !JPEGEndsWithEOI(tail, static_cast<size_t>(n));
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

// What a JPEG file cut short kept of its picture, or "" when it is whole.
std::string JPEGDamageNote(TIEImageIO& io, const std::string& fileName) {
  if (io.Params.JPEG_WARNINGTOT <= 0 || !JPEGFileCutShort(fileName)) return {};
  const std::string note = "damaged: the file ends before its picture does; ";
  TIEBitmap& bitmap = *io.WorkingBitmap();
  const int height = bitmap.GetHeight(), missing = MissingJPEGRows(bitmap);
  if (missing == height) return note + "no row was read, the picture is gray";
  if (missing > 0)
    return note + "rows 1 to " + std::to_string(height - missing) + " of " + std::to_string(height) +
           " were read, the rest is gray";
  // A progressive file holds the whole picture in its first scans and adds
  // detail in the later ones.
  return note + (io.Params.JPEG_PROGRESSIVE ? "the picture is kept with the detail of the scans that were read"
                                            : "the picture is kept as far as it was read");
}

}  // namespace

std::string InputOpenFailure(const std::string& fileName) {
  // A named pipe, a device or a folder is looked at, never opened: reading
  // a pipe waits for a writer.
  struct stat status;
  if (::stat(fileName.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) return "not a regular file";
  // Without waiting all the same: the name may have become a pipe since.
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  return {};
}

std::string InputDamageNote(TIEImageIO& io, const std::string& fileName, int32_t fileType) {
  if (fileType == kJPEGFileType) return JPEGDamageNote(io, fileName);
  if (!io.Params.LOAD_DAMAGE.empty()) return "damaged: " + io.Params.LOAD_DAMAGE;
  return io.Params.LOAD_NOTE;
}

std::string ExceptionReason(const std::exception& e) {
  return dynamic_cast<const std::bad_alloc*>(&e) ? "not enough memory" : e.what();
}
